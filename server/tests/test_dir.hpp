#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace veltra::server::testing {

// A path under the temporary folder of this process and the running test, so that tests run
// side by side (ctest -j starts one process per test) never share files.
inline std::filesystem::path test_path(const std::string& prefix) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(getpid()) + "-" +
                                                     test->test_suite_name() + "." + test->name());
}

}  // namespace veltra::server::testing
