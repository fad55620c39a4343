// Zip archives on libzip: the archives that go up to download sites hold
// each file under its base name, deflated.
#include "platform/ZipArchive.h"

#include "platform/Status.h"
#include "platform/TextFiles.h"

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>
#include <memory>

namespace kx {

namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Readable(const std::string& path) {
    if (!FileExists(path)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Checked before the archive is touched, so a missing file leaves an old
// archive as it was.
Status CheckInputs(const std::vector<std::string>& files) {
    for (const auto& file : files)
        if (BaseName(file).empty() || !Readable(file)) return Status::Error(UnableToRead(file));
    return Status::Ok();
}

// Adds or replaces one entry per file. libzip reads the files only when the
// archive is closed.
Status AddFiles(zip_t* za, const std::string& archive, const std::vector<std::string>& files) {
    for (const auto& file : files) {
        zip_source_t* src = zip_source_file(za, file.c_str(), 0, -1);
        if (!src) return Status::Error(UnableToRead(file));
        const zip_int64_t index = zip_file_add(za, BaseName(file).c_str(), src, ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(src);
            return Status::Error(UnableToWrite(archive));
        }
        if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
            return Status::Error(UnableToWrite(archive));
    }
    return Status::Ok();
}

// Writes the archive out. A file that went away since it was checked is
// named; anything else is a failure to write the archive.
Status Close(zip_t* za, const std::string& archive, const std::vector<std::string>& files) {
    if (zip_close(za) == 0) return Status::Ok();
    const int code = zip_error_code_zip(zip_get_error(za));
    zip_discard(za);
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ) {
        for (const auto& file : files)
            if (!Readable(file)) return Status::Error(UnableToRead(file));
    }
    return Status::Error(UnableToWrite(archive));
}

struct ArchiveCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ReadArchive = std::unique_ptr<zip_t, ArchiveCloser>;

ReadArchive OpenForReading(const std::string& archive) {
    int error = 0;
    return ReadArchive(zip_open(archive.c_str(), ZIP_RDONLY, &error));
}

}  // namespace

Status ZipCreate(const std::string& archive, const std::vector<std::string>& files) {
    if (Status st = CheckInputs(files); !st) return st;
    if (!RemoveFile(archive)) return Status::Error(UnableToWrite(archive));
    if (files.empty()) {
        // libzip writes nothing for an archive without entries; an empty zip
        // is only its end record.
        return SaveFileAtomic(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'))
                   ? Status::Ok()
                   : Status::Error(UnableToWrite(archive));
    }
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) return Status::Error(UnableToWrite(archive));
    if (Status st = AddFiles(za, archive, files); !st) {
        zip_discard(za);
        return st;
    }
    return Close(za, archive, files);
}

Status ZipAdd(const std::string& archive, const std::vector<std::string>& files) {
    if (Status st = CheckInputs(files); !st) return st;
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), 0, &error);
    if (!za) return Status::Error(UnableToRead(archive));
    if (Status st = AddFiles(za, archive, files); !st) {
        zip_discard(za);
        return st;
    }
    return Close(za, archive, files);
}

Status ZipList(const std::string& archive, std::vector<std::string>& names) {
    names.clear();
    ReadArchive za = OpenForReading(archive);
    if (!za) return Status::Error(UnableToRead(archive));
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
        if (!name) {
            names.clear();
            return Status::Error(UnableToRead(archive));
        }
        names.emplace_back(name);
    }
    return Status::Ok();
}

Status ZipRead(const std::string& archive, const std::string& name, std::string& bytes) {
    bytes.clear();
    ReadArchive za = OpenForReading(archive);
    if (!za) return Status::Error(UnableToRead(archive));
    zip_file_t* file = zip_fopen(za.get(), name.c_str(), 0);
    if (!file) return Status::Error(UnableToRead(archive + " (" + name + ")"));
    char buf[65536];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
    // A damaged entry fails here or at its checksum, which zip_fclose reports.
    const bool ok = n == 0 && zip_fclose(file) == 0;
    if (n < 0) zip_fclose(file);
    if (!ok) {
        bytes.clear();
        return Status::Error(UnableToRead(archive + " (" + name + ")"));
    }
    return Status::Ok();
}

}  // namespace kx
