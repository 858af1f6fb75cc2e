// nivra-inspect's command line: the help lists every option, the version,
// and each usage error names the option and the value.
#include <gtest/gtest.h>

#include <string>

#include "support/process_run.h"

namespace {

// Set during static initialisation, before the tests run. The tests append a space and their
// arguments to it.
const std::string kInspect = built_program("tools/inspect/nivra-inspect");
// The two literals join into one line, which must follow every error message exactly.
const char kUsageLine[] = "usage: nivra-inspect [--json] FILE | FILE --at FRAME | FILE --scene N --local FRAME"
                          "   (nivra-inspect --help lists the options)\n";

}  // namespace

// Help wins wherever it stands: after an unknown option, which alone would be an error, and after
// a complete --at query on a file the test never creates.
TEST(InspectUsage, HelpListsEveryOptionAndVersionPrintsIt) {
    for (const char* args : {"--help", "-h", "--bogus --help", "x.demo --at 3 -h"}) {
        SCOPED_TRACE(args);
        const ProcessResult r = run_process(kInspect + " " + args, false);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (const char* option : {"--json", "--at GLOBAL_FRAME", "--scene N", "--local FRAME", "-h, --help",
                                   "--version"}) {
            // Matching from the line break through the trailing space finds an option's own entry
            // in the list, not a mention of it elsewhere in the help.
            EXPECT_NE(r.out.find("\n  " + std::string(option) + " "), std::string::npos) << option << "\n" << r.out;
        }
        // Just the start of the exit status text is pinned, so the wording after "1 " can change
        // freely.
        EXPECT_NE(r.out.find("Exit status: 0 read, 1 "), std::string::npos) << r.out;
    }
    const ProcessResult v = run_process(kInspect + " --version", false);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "nivra-inspect " NIVRA_VERSION_TEXT "\n");
}

// Several cases fix which error is reported. An --at beside a --scene that lacks its --local gives
// the conflict, not the missing option. An unknown option gets a longer message once --at has been
// given. The value 3x must be refused although it starts with a digit, so a number has to fill the
// whole argument.
TEST(InspectUsage, EachErrorNamesTheOptionAndTheValue) {
    const struct {
        const char* args;
        const char* line;
    } cases[] = {
        {"", "no FILE given"},
        {"--bogus x.demo", "unknown option '--bogus'"},
        {"a.demo b.demo", "one file at a time, not also 'b.demo'"},
        {"--json", "no FILE given"},
        {"x.demo --at abc", "Bad --at value 'abc': use a frame number"},
        {"x.demo --at", "--at needs an argument"},
        {"x.demo --scene one --local 3", "Bad --scene value 'one': use a scene index"},
        {"x.demo --scene 0 --local 3x", "Bad --local value '3x': use a frame number"},
        {"x.demo --scene 0", "--scene needs --local FRAME"},
        {"x.demo --local 4", "--local needs --scene N"},
        {"x.demo --at 3 --scene 0", "--at does not go with --scene or --local"},
        {"x.demo --at 3 --bogus", "unknown option '--bogus' with --at, --scene or --local"},
        {"x.demo --at 3 --json", "--json does not go with --at, --scene or --local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProcessResult r = run_process(kInspect + " " + c.args, false);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Equality, not a search: a second error line or a stray warning on stderr would fail the
        // case.
        EXPECT_EQ(r.err, "nivra-inspect: " + std::string(c.line) + "\n" + kUsageLine);
    }
}
