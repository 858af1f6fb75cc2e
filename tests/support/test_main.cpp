// The main of every test executable. A skipped test counts as a failure: the
// only way a test here ends up skipped is a fixture that could not set itself
// up (typically a GL context without a display). ctest would report a run
// that prints GoogleTest's skip marker as skipped, and its summary as "100%
// tests passed", whatever the exit status, so skipped tests are printed as
// failures and the program exits with status 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

class NoSkipPrinter : public testing::TestEventListener {
   public:
    explicit NoSkipPrinter(testing::TestEventListener* inner) : inner_(inner) {}

    void OnTestProgramStart(const testing::UnitTest& u) override { inner_->OnTestProgramStart(u); }
    void OnTestIterationStart(const testing::UnitTest& u, int i) override { inner_->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const testing::UnitTest& u) override { inner_->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const testing::UnitTest& u) override { inner_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const testing::TestSuite& s) override { inner_->OnTestSuiteStart(s); }
    void OnTestStart(const testing::TestInfo& t) override { inner_->OnTestStart(t); }
    void OnTestPartResult(const testing::TestPartResult& r) override { inner_->OnTestPartResult(r); }
    void OnTestEnd(const testing::TestInfo& t) override {
        if (t.result()->Skipped()) {
            printf("[  FAILED  ] %s.%s did not run (skipped)\n", t.test_suite_name(), t.name());
            fflush(stdout);
            return;
        }
        inner_->OnTestEnd(t);
    }
    void OnTestSuiteEnd(const testing::TestSuite& s) override { inner_->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const testing::UnitTest& u) override { inner_->OnEnvironmentsTearDownStart(u); }
    void OnEnvironmentsTearDownEnd(const testing::UnitTest& u) override { inner_->OnEnvironmentsTearDownEnd(u); }
    void OnTestIterationEnd(const testing::UnitTest& u, int i) override {
        if (u.skipped_test_count() == 0) {
            inner_->OnTestIterationEnd(u, i);
            return;
        }
        printf("[==========] %d tests ran: %d passed, %d failed, %d did not run\n", u.test_to_run_count(),
               u.successful_test_count(),
               u.failed_test_count(), u.skipped_test_count());
        printf("[  FAILED  ] a test that does not run is a failure; see the set-up failure above\n");
        fflush(stdout);
    }
    void OnTestProgramEnd(const testing::UnitTest& u) override { inner_->OnTestProgramEnd(u); }

   private:
    std::unique_ptr<testing::TestEventListener> inner_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    if (testing::TestEventListener* printer = listeners.default_result_printer()) {
        listeners.Release(printer);
        listeners.Append(new NoSkipPrinter(printer));
    }
    const int rc = RUN_ALL_TESTS();
    const testing::UnitTest* u = testing::UnitTest::GetInstance();
    if (u->skipped_test_count() > 0 || u->ad_hoc_test_result().Failed()) return 1;
    return rc;
}
