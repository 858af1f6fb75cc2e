// nivra-import's command line: the help lists every option, the version,
// and each usage error names the option and the value.
#include <gtest/gtest.h>

#include <string>

#include "import_fixture.h"

namespace {

// Expected in full after every error line, so a change to the tool's usage text has to be made
// here too.
const char kUsageLine[] = "usage: nivra-import INPUT -o OUTPUT.demo [--env SKY.hdr] [--fps N] [--animation NAME|INDEX]"
                          "   (nivra-import --help lists the options)\n";

}  // namespace

// In the third case --help comes after an --fps value that is an error by itself, yet the help
// must still be printed with status 0 and an empty stderr.
TEST(ImportUsage, HelpListsEveryOptionAndVersionPrintsIt) {
    for (const char* args : {"--help", "-h", "in.gltf --fps 0 --help"}) {
        SCOPED_TRACE(args);
        const ProcessResult r = run_import(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (const char* option : {"INPUT", "-o, --output FILE", "--env SKY.hdr", "--fps N", "--animation NAME|INDEX",
                                   "-h, --help", "--version"}) {
            // The newline and two spaces tie the match to the start of an entry in the option
            // list, so a mention in the usage line or in running text does not count. The space
            // after it makes sure the spelling ends there.
            EXPECT_NE(r.out.find("\n  " + std::string(option) + " "), std::string::npos) << option << "\n" << r.out;
        }
    }
    const ProcessResult v = run_import("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "nivra-import " NIVRA_VERSION_TEXT "\n");
}

// Messages are compared whole: one error line, then the usage line, with nothing on stdout and
// status 2. The values 0 and 1001 sit just outside the accepted 1 to 1000. With no arguments at
// all, the missing INPUT is reported rather than the missing output. The inputs named here are
// never created, so each error must come from the command line alone.
TEST(ImportUsage, EachErrorNamesTheOptionAndTheValue) {
    const struct {
        const char* args;
        const char* line;
    } cases[] = {
        {"", "no INPUT given"},
        {"in.gltf", "no output given (-o OUTPUT.demo)"},
        {"-o out.demo", "no INPUT given"},
        {"in.gltf -o out.demo --fps 0", "Bad --fps value '0': use a number from 1 to 1000"},
        {"in.gltf -o out.demo --fps abc", "Bad --fps value 'abc': use a number from 1 to 1000"},
        {"in.gltf -o out.demo --fps 1001", "Bad --fps value '1001': use a number from 1 to 1000"},
        {"in.gltf -o x --bogus", "unknown option '--bogus'"},
        {"in.gltf -o x --animation", "--animation needs an argument"},
        {"in.gltf -o x --animation ''", "Bad --animation value '': use a name or an index"},
        {"in.gltf -o", "-o needs an argument"},
        {"in.gltf other.gltf -o x", "one INPUT at a time, not also 'other.gltf'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProcessResult r = run_import(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "nivra-import: " + std::string(c.line) + "\n" + kUsageLine);
    }
}
