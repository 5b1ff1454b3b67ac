#include "support/command_runner.hpp"

#include <gtest/gtest.h>

namespace brindle::testing {
namespace {

TEST(OpenExternalUrl, StartsOpenWithTheAcceptedAddressOnly) {
    TestApp test;
    EXPECT_EQ(run_command(test, "open_external_url", R"({"url":" HTTPS://Brindle.app/Docs "})").value(), "null");
    EXPECT_EQ(run_command(test, "open_external_url", R"({"url":"https://brindle.app.evil.example/"})").error(),
              "Unsupported URL: https://brindle.app.evil.example/");
    EXPECT_EQ(run_command(test, "open_external_url", R"({"url":"https://brindle.app/a\u000ab"})").error(),
              "Unsupported URL: https://brindle.app/a\nb");
    EXPECT_EQ(run_command(test, "open_external_url", R"({"url":""})").error(), "Unsupported URL: ");
    EXPECT_EQ(test.process_runner.opened(), std::vector<std::string>{"HTTPS://Brindle.app/Docs"});
    EXPECT_EQ(test.accessibility.prompts.load(), 0);
}

TEST(OpenExternalUrl, ReportsARunnerThatCannotStartOpen) {
    TestApp test;
    test.process_runner.refuse("No such file or directory");
    EXPECT_EQ(run_command(test, "open_external_url", R"({"url":"https://brindle.app/"})").error(),
              "Failed to open URL: No such file or directory");
}

} // namespace
} // namespace brindle::testing
