#pragma once

#include "platform/Status.h"

#include <cstddef>
#include <string>

// A file system mounted by a test on one of its folders and unmounted (lazily, so a busy one goes too) when
// the object goes, also when the test fails.
class TestMount {
public:
    TestMount() = default;
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    // A tmpfs of sizeBytes (rounded up to whole pages) on folder; the failure says why (not root, no mount
    // rights in this container).
    Status mountTmpfs(const std::string& folder, size_t sizeBytes);
    // Makes the mounted file system read-only.
    Status remountReadOnly();

private:
    std::string m_folder;
};
