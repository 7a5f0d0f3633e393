#pragma once

#include <string>
#include <vector>

// A private folder under /tmp for one test, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string m_path;
};

// Small file helpers for tests.
bool fileExists(const std::string& path);
// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& content);
// Names of the entries of a folder, sorted; none when the folder does not exist.
std::vector<std::string> filesIn(const std::string& folder);
// The names of filesIn(folder) that a restore leaves behind while it works or when it is cut short: its scratch
// files (".restoring-") and the set-aside database (".before-restore").
std::vector<std::string> RestoreLeftovers(const std::string& folder);
