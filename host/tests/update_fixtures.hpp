#pragma once
// Real update packages and real minisign signatures for the update tests: key pairs and
// signatures come from the minisign tool itself, packages are gzip tar archives written with
// libarchive (also the malformed ones).

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace veltra::host::testing {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir()
        : path_(fs::temp_directory_path() /
                ("veltra-update-" + std::to_string(std::random_device()()))) {
        fs::create_directories(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() { fs::remove_all(path_); }
    [[nodiscard]] const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

inline std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

inline void run_tool(const std::string& command) {
    const int status = std::system((command + " </dev/null >/dev/null 2>&1").c_str());
    ASSERT_EQ(status, 0) << command;
}

// A minisign key pair made by the minisign tool, without a password.
struct KeyPair {
    fs::path public_file;
    fs::path secret_file;
    // The key as the build setting holds it: base64 of the public-key file.
    [[nodiscard]] std::string pubkey() const { return base64(read_text(public_file)); }
};

inline KeyPair make_key_pair(const fs::path& dir, const std::string& name) {
    KeyPair pair{dir / (name + ".pub"), dir / (name + ".key")};
    run_tool("minisign -G -W -p '" + pair.public_file.string() + "' -s '" +
             pair.secret_file.string() + "'");
    return pair;
}

// Signs `file` with the tool and answers the signature as the feed carries it (base64 of the
// signature file); `legacy` makes the old form that signs the file itself.
inline std::string sign(const KeyPair& key, const fs::path& file, bool legacy = false,
                        const std::string& trusted_comment = "veltra test package") {
    const auto signature_file = fs::path(file.string() + ".minisig");
    run_tool(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" +
             key.secret_file.string() + "' -x '" + signature_file.string() + "' -t '" +
             trusted_comment + "' -m '" + file.string() + "'");
    return base64(read_text(signature_file));
}

// Test suites that sign with the school's update key and with a stranger's: both pairs are made
// once per suite, since the tool takes a moment.
class SigningSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        key_dir = new TempDir();
        school = new KeyPair(make_key_pair(key_dir->path(), "school"));
        stranger = new KeyPair(make_key_pair(key_dir->path(), "stranger"));
    }
    static void TearDownTestSuite() {
        delete stranger;
        delete school;
        delete key_dir;
    }

    static inline TempDir* key_dir = nullptr;
    static inline KeyPair* school = nullptr;
    static inline KeyPair* stranger = nullptr;
};

struct ArchiveEntry {
    std::string path;
    unsigned type = AE_IFREG;
    unsigned mode = 0644;
    std::string content;
    std::string link;  // symbolic or hard link target
    bool hardlink = false;
};

inline ArchiveEntry entry(std::string path, unsigned type, unsigned mode) {
    ArchiveEntry made;
    made.path = std::move(path);
    made.type = type;
    made.mode = mode;
    return made;
}
inline ArchiveEntry file(std::string path, std::string content, unsigned mode = 0644) {
    auto made = entry(std::move(path), AE_IFREG, mode);
    made.content = std::move(content);
    return made;
}
inline ArchiveEntry folder(std::string path) {
    return entry(std::move(path), AE_IFDIR, 0755);
}
inline ArchiveEntry symlink(std::string path, std::string target) {
    auto made = entry(std::move(path), AE_IFLNK, 0777);
    made.link = std::move(target);
    return made;
}
inline ArchiveEntry hardlink(std::string path, std::string target) {
    auto made = entry(std::move(path), AE_IFREG, 0644);
    made.link = std::move(target);
    made.hardlink = true;
    return made;
}
inline ArchiveEntry special(std::string path, unsigned type) {
    return entry(std::move(path), type, 0644);
}

inline void write_archive(const fs::path& file, const std::vector<ArchiveEntry>& entries) {
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    ASSERT_EQ(archive_write_open_filename(out, file.c_str()), ARCHIVE_OK);
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        archive_entry_set_filetype(entry, item.type);
        archive_entry_set_perm(entry, item.mode);
        if (item.hardlink) {
            archive_entry_set_hardlink(entry, item.link.c_str());
        } else if (!item.link.empty()) {
            archive_entry_set_symlink(entry, item.link.c_str());
        }
        if (item.type == AE_IFCHR) archive_entry_set_rdev(entry, 0x0103);
        const bool has_data = item.type == AE_IFREG && !item.hardlink;
        archive_entry_set_size(entry, has_data ? static_cast<la_int64_t>(item.content.size()) : 0);
        archive_write_header(out, entry);
        if (has_data) archive_write_data(out, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
}

inline std::string release_json(const std::string& version,
                                const std::string& target = "linux-x86_64") {
    return R"({"version":")" + version + R"(","target":")" + target + R"("})";
}

// A well-formed package of `version`: release.json first, then the executable.
inline std::vector<ArchiveEntry> package_entries(const std::string& version,
                                                 const std::string& target = "linux-x86_64") {
    return {file("release.json", release_json(version, target)), folder("bin/"),
            file("bin/veltra-student", "#!/bin/sh\necho " + version + "\n", 0755)};
}

}  // namespace veltra::host::testing
