// The system host (stdio and getenv) and the in-memory host.
#include "resource/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "support/fileopen.h"

namespace {

// Gives the resource manager its files and environment variables, either from the system or from
// maps in memory. A host's open returns a stream that the caller owns, or null, and the stream
// then serves reads at offsets against a length fixed at the open. FileStream takes over the FILE
// and closes it when destroyed; BytesStream reads from bytes of its own.
class FileStream : public ResourceStream {
 public:
  FileStream(std::FILE* f, uint64_t size) : f_(f), size_(size) {}
  ~FileStream() override { std::fclose(f_); }
  uint64_t size() const override { return size_; }
  bool read(uint64_t off, void* buf, std::size_t n) override {
    // Comparing n with size_ - off, not off + n with size_, keeps a huge offset from wrapping
    // round: with size 100, off 90 and n 20 the test is 20 > 10.
    if (off > size_ || n > size_ - off) return false;
    if (n == 0) return true;
    // fseek takes a long, which has 32 bits on some platforms; the cast below would cut a larger
    // offset.
    if (off > static_cast<uint64_t>(std::numeric_limits<long>::max())) return false;
    if (std::fseek(f_, static_cast<long>(off), SEEK_SET) != 0) return false;
    return std::fread(buf, 1, n, f_) == n;
  }

 private:
  std::FILE* f_;
  uint64_t size_;
};

class BytesStream : public ResourceStream {
 public:
  explicit BytesStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t off, void* buf, std::size_t n) override {
    if (off > bytes_.size() || n > bytes_.size() - off) return false;
    if (n) std::memcpy(buf, bytes_.data() + off, n);
    return true;
  }

 private:
  // A copy: a file changed after it was opened does not change under reads.
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::optional<std::string> SystemResourceHost::getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

// A resource file is read at offsets, so only a regular file can be one;
// anything else is passed over without being opened: the open of a FIFO
// would wait for a writer (zelcc's #pragma translate or tessel.rsc, zelrsc
// list, would hang), and a device has no length.
bool SystemResourceHost::exists(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::is_regular_file(st);
}

std::unique_ptr<ResourceStream> SystemResourceHost::open(const std::string& path) {
  if (!exists(path)) return nullptr;
  int err = 0;
  std::FILE* f = openInputFile(path.c_str(), "rb", err);
  if (!f) return nullptr;
  if (std::fseek(f, 0, SEEK_END) != 0) {
    std::fclose(f);
    return nullptr;
  }
  long size = std::ftell(f);
  if (size < 0) {
    std::fclose(f);
    return nullptr;
  }
  return std::make_unique<FileStream>(f, static_cast<uint64_t>(size));
}

std::optional<std::string> MemoryResourceHost::getEnv(const std::string& name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

bool MemoryResourceHost::exists(const std::string& path) { return files.count(path) != 0; }

std::unique_ptr<ResourceStream> MemoryResourceHost::open(const std::string& path) {
  auto it = files.find(path);
  if (it == files.end()) return nullptr;
  // A failed open is not counted.
  opens++;
  return std::make_unique<BytesStream>(it->second);
}
