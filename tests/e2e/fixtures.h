// The fixtures: small files in a temporary folder that every run of quop
// starts in, each named after what it shows; the longer expected listings
// kept beside the tests; the library that makes the system fail for quop.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quop_test {

// The folder the runs start in, holding the fixtures.
const std::string& fixture_folder();

// Writes `bytes` to `name` in the fixture folder and returns the name.
std::string make_fixture(const std::string& name, const std::string& bytes);

// What `name` in the fixture folder holds, such as a file a wrapper wrote.
std::string read_fixture(const std::string& name);

// Bytes 0, 1, 2, ... wrapping at 256.
std::string counting_bytes(size_t size);

// The contents of a file under the expected-output folder.
std::string expected_output(const std::string& name);

// The environment that preloads tests/e2e/preload_faults.cpp into quop,
// with its `settings` (NAME=value). The library is copied into the fixture
// folder first: the loader splits LD_PRELOAD at blanks, which the build's
// own path may hold.
std::vector<std::string> preloaded_faults(const std::vector<std::string>& settings);

// Whether the quop run last with preloaded_faults() loaded them; a static
// or an emulated quop takes no preloaded library.
bool preloaded_faults_loaded();

}  // namespace quop_test
