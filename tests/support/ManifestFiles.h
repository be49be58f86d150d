#pragma once
// Files by folder path and MD5, as a volume's store lists them (read through the
// volume's file-system-aware read) or as a recovery wrote them, compared with a
// manifest that gives files by path, state and MD5 (the card, superfloppy, GPT and
// 4096-byte-sector recipes).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/volume/Volume.h"
#include "platform/Text.h"
#include "support/Md5.h"

namespace test {

// Path ("/"-separated, no leading "/") -> MD5 of the data.
using FilesByPath = std::map<std::string, std::string>;

// The files of a volume's store with the MD5 of what ReadObjectData gives for each
// (its whole size).
inline FilesByPath ListedFiles(CVolume& volume) {
  FilesByPath out;
  std::vector<FoundObject> files;
  {
    const FoundObjectStore::ReadView view = volume.Store().Read();
    for (std::size_t i = 0; i < view.Count(); ++i) {
      const FoundObject* o = view.At(i);
      if (!o->IsDevice() && !o->IsFolder() && o->size >= 0) files.push_back(volume.Store().Snapshot(*o));
    }
  }
  for (const FoundObject& o : files) {
    std::u16string folder;
    volume.GetObjectPath(o, folder);
    std::vector<std::uint8_t> data(std::size_t(o.size));
    for (std::int64_t at = 0; at < o.size;) {
      const std::uint32_t chunk = std::uint32_t(std::min<std::int64_t>(o.size - at, 1 << 20));
      if (volume.ReadObjectData(o, data.data() + at, at, chunk) <= 0) break;
      at += chunk;
    }
    out[platform::Utf16ToUtf8(folder + std::u16string(o.Name()))] = Md5(data);
  }
  return out;
}

// Every regular file below a folder with its MD5.
inline FilesByPath WrittenFiles(const std::string& root) {
  FilesByPath out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    out[it->path().lexically_relative(root).string()] = Md5(data);
  }
  return out;
}

// The manifest's files (those `which` takes) that `files` lacks: none is missing
// when a file of the same folder has its MD5 and its name (a deleted 8.3 name may
// have lost its first character). Each missing one as "state path".
inline std::vector<std::string> MissingFiles(const FilesByPath& files, const nlohmann::json& manifest,
                                             const std::function<bool(const nlohmann::json&)>& which = nullptr) {
  std::vector<std::string> missing;
  for (const auto& f : manifest["files"]) {
    if (which && !which(f)) continue;
    std::string path = f["path"].get<std::string>();
    if (!path.empty() && path[0] == '/') path.erase(0, 1);
    const std::filesystem::path want(path);
    const bool deleted = f["state"] == "deleted";
    bool found = false;
    for (const auto& [listed, md5] : files) {
      const std::filesystem::path got(listed);
      if (md5 != f["md5"] || got.parent_path() != want.parent_path()) continue;
      const std::string a = got.filename().string(), b = want.filename().string();
      if (a == b || (deleted && a.size() == b.size() && !a.empty() && a.substr(1) == b.substr(1))) found = true;
    }
    if (!found) missing.push_back(f["state"].get<std::string>() + " " + path);
  }
  return missing;
}

}  // namespace test
