// What the resource manager needs from its surroundings: environment
// variables, whether a file exists, and reading files.  The system host
// gives the real ones; tests and the fuzz harness give files held in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An open file: its length, fixed when it was opened, and reads at offsets.
class ResourceStream {
 public:
  virtual ~ResourceStream() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly n bytes at off; false when they are not all there.
  virtual bool read(uint64_t off, void* buf, std::size_t n) = 0;
};

class ResourceHost {
 public:
  virtual ~ResourceHost() = default;
  virtual std::optional<std::string> getEnv(const std::string& name) = 0;
  // True when path names a file that can be opened as a resource file (a
  // regular one: not a directory, a FIFO or a device).
  virtual bool exists(const std::string& path) = 0;
  // Opens path for reading; null when it cannot be opened.
  virtual std::unique_ptr<ResourceStream> open(const std::string& path) = 0;
};

// The process's environment and file system.
class SystemResourceHost : public ResourceHost {
 public:
  std::optional<std::string> getEnv(const std::string& name) override;
  bool exists(const std::string& path) override;
  std::unique_ptr<ResourceStream> open(const std::string& path) override;
};

// Files and variables held in memory; counts the opens, for tests.
class MemoryResourceHost : public ResourceHost {
 public:
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, std::string> env;
  int opens = 0;

  std::optional<std::string> getEnv(const std::string& name) override;
  bool exists(const std::string& path) override;
  std::unique_ptr<ResourceStream> open(const std::string& path) override;
};
