#include "reference_set.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "atomic_file.h"
#include "rom_identity.h"
#include "rom_names.h"
#include "zip_open.h"

namespace varnick {

namespace {

/// Returns what a file is kept by: the part number of a ROM file of the board, else its name.
std::string fileKey(const std::string& name) {
  if (const auto part = partNameOf(name)) return part->partNumber;
  return name;
}

/// Returns true when the names `a` and `b` stand for one file: one part of the board under any
/// names, or another name in any letter case.
bool sameFile(const std::string& a, const std::string& b) {
  const auto partA = partNameOf(a);
  const auto partB = partNameOf(b);
  if (partA || partB) return partA && partB && partA->partNumber == partB->partNumber;
  return lowerCase(a) == lowerCase(b);
}

std::string zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

/// Returns true when the file at `path` begins as a zip archive does.
bool startsLikeAZip(const std::string& path) {
  std::ifstream file(utf8Path(path), std::ios::binary);
  char start[4] = {};
  file.read(start, sizeof start);
  return file && std::string_view(start, sizeof start) == std::string_view("PK\3\4", 4);
}

/// Returns why a file of `size` bytes named `name` is refused, or nothing when it may be a ROM
/// file: told before anything of it is read, so a huge file costs no time and no memory.
std::optional<std::string> tooLarge(const std::string& name, std::uint64_t size) {
  const std::optional<std::string> refused = romFileTooLarge(size);
  return refused ? std::optional<std::string>(name + " is " + *refused) : std::nullopt;
}

/// Returns true when libzip's error `code` says an entry is encrypted.
bool encryptionError(int code) {
  return code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP;
}

std::string encryptedText(const std::string& name) {
  return "encrypted zip archive: " + name + " cannot be read without a password";
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

const std::string* ReferenceSet::match(const std::string& wanted, const std::vector<std::string>& available,
                                       const std::vector<std::string>& shown) {
  std::vector<const std::string*> candidates;
  for (const std::string& name : available)
    if (sameFile(name, wanted)) candidates.push_back(&name);
  if (candidates.empty()) return nullptr;
  const auto first = [&](auto&& fits) -> const std::string* {
    for (const std::string* name : candidates)
      if (fits(*name)) return name;
    return nullptr;
  };
  const std::string* used = first([&](const std::string& name) { return name == wanted; });
  if (!used) used = first([&](const std::string& name) { return lowerCase(name) == lowerCase(wanted); });
  if (!used) used = first([](const std::string& name) {
    const auto part = partNameOf(name);
    return part && part->names == RomNames::Mame;
  });
  if (!used) used = candidates.front();
  if (candidates.size() > 1) {
    std::string names;
    const auto whole = [&](const std::string* name) { return shown[static_cast<std::size_t>(name - available.data())]; };
    for (std::size_t i = 0; i < candidates.size(); ++i)
      names += (i == 0 ? "" : i + 1 == candidates.size() ? " and " : ", ") + whole(candidates[i]);
    warnings_.push_back({wanted, "the reference set " + path_ + " holds " + names + " for one ROM file: " +
                                     whole(used) + " is used"});
  }
  return used;
}

bool ReferenceSet::open(const std::string& path, const std::vector<std::string>& names, std::string* err) {
  path_ = path;
  files_.clear();
  warnings_.clear();
  std::error_code ec;
  const auto status = std::filesystem::status(utf8Path(path), ec);
  bool done = false;
  std::string why;
  if (ec || !std::filesystem::exists(status)) {
    why = ec ? ec.message() : "No such file or directory";
  } else if (std::filesystem::is_directory(status)) {
    done = openDirectory(names, &why);
  } else {
    // A FIFO would be waited on and a device read without end, as an archive or as anything
    // else: only a regular file is opened as a zip archive.
    FileDescriptor file;
    FileOffset size = 0;
    switch (openRegularFile(path, &file, &size, &why)) {
      case ReadStatus::Okay:
        file.reset();
        done = openZip(names, &why);
        break;
      case ReadStatus::NotFound:
        why = "No such file or directory";
        break;
      case ReadStatus::OtherError:
        break;
    }
  }
  if (!done) {
    files_.clear();
    *err = "cannot read the reference set " + path + ": " + why;
  }
  return done;
}

bool ReferenceSet::openDirectory(const std::vector<std::string>& names, std::string* err) {
  std::vector<std::string> available;
  std::error_code ec;
  for (std::filesystem::directory_iterator entry(utf8Path(path_), ec), end; !ec && entry != end; entry.increment(ec))
    available.push_back(utf8Text(entry->path().filename()));
  if (ec) {
    *err = ec.message();
    return false;
  }
  for (const std::string& name : names) {
    const std::string* found = match(name, available, available);
    if (!found) continue;
    const std::string path = utf8Text(utf8Path(path_) / utf8Path(*found));
    // Opened without waiting on a FIFO or calling a device, and measured before it is read.
    FileDescriptor file;
    FileOffset size = 0;
    std::string why;
    switch (openRegularFile(path, &file, &size, &why)) {
      case ReadStatus::Okay:
        break;
      case ReadStatus::NotFound:
        continue;
      case ReadStatus::OtherError:
        *err = *found + ": " + why;
        return false;
    }
    if (const auto refused = tooLarge(*found, static_cast<std::uint64_t>(size))) {
      *err = *refused;
      return false;
    }
    std::string bytes;
    if (!readAt(file.get(), 0, static_cast<std::size_t>(size), &bytes, &why)) {
      *err = *found + ": cannot read: " + why;
      return false;
    }
    files_[fileKey(name)] = std::move(bytes);
  }
  return true;
}

bool ReferenceSet::openZip(const std::vector<std::string>& names, std::string* err) {
  int code = 0;
  // Checking the archive's consistency finds a cut or overwritten directory at once.
  std::unique_ptr<zip_t, ZipCloser> archive(openZipArchive(path_, ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    if (code != ZIP_ER_NOZIP) {
      *err = "damaged zip archive (" + zipErrorText(code) + ")";
    } else if (startsLikeAZip(path_)) {
      // The archive's directory, at its end, is cut off or overwritten.
      *err = "damaged zip archive (its directory cannot be read)";
    } else {
      *err = "not a zip archive";
    }
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<std::string> available;  // last names, by index
  std::vector<std::string> whole;      // the entries' whole names, by index
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    whole.push_back(entry ? entry : "");
    available.push_back(whole.back().substr(whole.back().find_last_of('/') + 1));
  }
  for (const std::string& name : names) {
    const std::string* found = match(name, available, whole);
    if (!found) continue;
    const auto index = static_cast<zip_uint64_t>(found - available.data());
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
      *err = *found + ": " + zip_strerror(archive.get());
      return false;
    }
    if (const auto refused = tooLarge(*found, stat.size)) {
      *err = *refused;
      return false;
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
      *err = encryptedText(*found);
      return false;
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), index, 0));
    if (!file) {
      *err = encryptionError(zip_error_code_zip(zip_get_error(archive.get())))
                 ? encryptedText(*found)
                 : "damaged zip archive: " + *found + ": " + zip_strerror(archive.get());
      return false;
    }
    // Reading to the end makes the library check the file's CRC.
    std::string bytes(stat.size, '\0');
    std::size_t have = 0;
    for (;;) {
      char spare;
      char* into = have < bytes.size() ? bytes.data() + have : &spare;
      const zip_uint64_t room = have < bytes.size() ? bytes.size() - have : 1;
      const zip_int64_t n = zip_fread(file.get(), into, room);
      if (n < 0) {
        *err = "damaged zip archive: " + *found + ": " + zip_file_strerror(file.get());
        return false;
      }
      if (n == 0) break;
      if (into == &spare) {
        *err = "damaged zip archive: " + *found + " is longer than its directory says";
        return false;
      }
      have += static_cast<std::size_t>(n);
    }
    if (have != bytes.size()) {
      *err = "damaged zip archive: " + *found + " is shorter than its directory says";
      return false;
    }
    files_[fileKey(name)] = std::move(bytes);
  }
  return true;
}

const std::string* ReferenceSet::find(const std::string& name) const {
  const auto found = files_.find(fileKey(name));
  return found == files_.end() ? nullptr : &found->second;
}

}  // namespace varnick
