// Standard input and output.  A FILE pointer of the program is the address of
// one of the FILE slots in the runtime area; the host stream behind it is
// kept in vm.files, so a program never sees or corrupts a host pointer, and
// a FILE pointer that fopen did not return stops the run.
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "support/strfmt.h"
#include "support/tempfile.h"
#include "tools/zelrun/lib.h"

namespace zelrun {

namespace {

// The stride between FILE slots. vm.files is keyed by slot address, so two slots must not share
// one.
constexpr uint32_t kSlotBytes = 16;

// Slots 0, 1 and 2 are standard input, output and error. Slot 3, the first one newSlot hands out,
// lies 48 bytes past vm.fileSlots.
uint32_t slotAddr(const Vm& vm, uint32_t i) { return vm.fileSlots + kSlotBytes * i; }

// The length is passed explicitly, so a zero byte inside the text is written like any other
// instead of ending it.
void writeOut(std::FILE* f, const std::string& text) { std::fwrite(text.data(), 1, text.size(), f); }

// The stream of a FILE slot for a read (1) or a write (2).  C leaves a read
// right after a write (or a write right after a read) undefined until the
// stream is flushed or positioned, and the host's library corrupts its
// buffers then: the switch is made safe here with the flush and the seek to
// the current position that C asks of the program.
constexpr uint8_t kRead = 1, kWrite = 2;
// hostFile comes first: it stops the run on an unknown slot before operator[] could add an empty
// entry for it.
std::FILE* streamFor(Vm& vm, uint32_t slot, uint8_t use) {
  std::FILE* f = hostFile(vm, slot);
  HostFile& h = vm.files[slot];
  // last is 0 after a seek, when either direction may start. A run of transfers in the same
  // direction costs no extra seek.
  if (h.last != 0 && h.last != use) {
    // Only a stream last written is flushed, since C leaves fflush undefined after input.
    if (h.last == kWrite) std::fflush(f);
    std::fseek(f, 0, SEEK_CUR);
  }
  h.last = use;
  return f;
}
// After a seek or a flush either transfer may follow.
void positioned(Vm& vm, uint32_t slot) { vm.files[slot].last = 0; }
// "r", "w+" and "a+b" count as readable, "w" and "ab" do not. Callers run validMode first, so mode
// is not empty here.
bool readableMode(const std::string& mode) { return mode[0] == 'r' || mode.find('+') != std::string::npos; }

// ---- formatted output ------------------------------------------------------

void biPrintf(Vm& vm, uint32_t a, uint32_t) {
  // The variable arguments start one 4-byte word into the argument area, right after the format
  // pointer. Functions with two fixed arguments start at a + 8.
  ArgCursor args{vm, a + 4};
  // The whole text is formed in host memory before any of it is written, so its length is at hand
  // for the result.
  std::string text = formatText(vm, vm.arg(a, 0), args);
  writeOut(stdout, text);
  vm.setResult(static_cast<uint32_t>(text.size()));
}
void biFprintf(Vm& vm, uint32_t a, uint32_t) {
  // The stream is looked up before the formatting, so a bad FILE pointer stops the run before the
  // format is read.
  std::FILE* f = streamFor(vm, vm.arg(a, 0), kWrite);
  ArgCursor args{vm, a + 8};
  std::string text = formatText(vm, vm.arg(a, 1), args);
  writeOut(f, text);
  vm.setResult(static_cast<uint32_t>(text.size()));
}
// The text is complete before putString touches the destination, so an argument may overlap it:
// sprintf(buf, "%sx", buf) appends an x to the old contents. The result leaves out the NUL that
// putString adds.
void biSprintf(Vm& vm, uint32_t a, uint32_t) {
  ArgCursor args{vm, a + 8};
  std::string text = formatText(vm, vm.arg(a, 1), args);
  putString(vm, vm.arg(a, 0), text);
  vm.setResult(static_cast<uint32_t>(text.size()));
}
void biVprintf(Vm& vm, uint32_t a, uint32_t) {
  // The argument here is itself the address of the argument list, so the cursor starts at that
  // address and not inside this call's own arguments.
  ArgCursor args{vm, vm.arg(a, 1)};
  std::string text = formatText(vm, vm.arg(a, 0), args);
  writeOut(stdout, text);
  vm.setResult(static_cast<uint32_t>(text.size()));
}
void biVfprintf(Vm& vm, uint32_t a, uint32_t) {
  std::FILE* f = streamFor(vm, vm.arg(a, 0), kWrite);
  ArgCursor args{vm, vm.arg(a, 2)};
  std::string text = formatText(vm, vm.arg(a, 1), args);
  writeOut(f, text);
  vm.setResult(static_cast<uint32_t>(text.size()));
}
void biVsprintf(Vm& vm, uint32_t a, uint32_t) {
  ArgCursor args{vm, vm.arg(a, 2)};
  std::string text = formatText(vm, vm.arg(a, 1), args);
  putString(vm, vm.arg(a, 0), text);
  vm.setResult(static_cast<uint32_t>(text.size()));
}

// ---- formatted input ---------------------------------------------------------

struct FileSource : ScanSource {
  // Borrowed from the slot in vm.files; this source does not close it.
  std::FILE* f;
  explicit FileSource(std::FILE* file) : f(file) {}
  int get() override { return std::fgetc(f); }
  // C guarantees room for a single pushed-back character between reads, so a scan can count on
  // stepping back by one only.
  void unget(int c) override { std::ungetc(c, f); }
};

// Scans the program's string where it lies in VM memory, loading each byte through vm.ld8 without
// making a copy.
struct StringSource : ScanSource {
  Vm& vm;
  // Address of the next byte to deliver.
  uint32_t at;
  StringSource(Vm& v, uint32_t a) : vm(v), at(a) {}
  int get() override {
    uint8_t c = vm.ld8(at);
    // The NUL reads as end of input and at stays on it, so asking again gives EOF again and the
    // scan does not run past the string.
    if (c == 0) return EOF;
    at++;
    return c;
  }
  // The byte is still in memory, so moving back is enough and the character passed in is not
  // needed. This may only undo a get that returned a character, because a get that returned EOF
  // did not advance.
  void unget(int) override { at--; }
};

void biScanf(Vm& vm, uint32_t a, uint32_t) {
  // Going through slot 0 lets scanf, getchar, gets and fscanf on stdin share one record of the
  // last direction.
  FileSource in(streamFor(vm, slotAddr(vm, 0), kRead));
  ArgCursor args{vm, a + 4};
  // A negative count keeps its bits in the cast: -1 reaches the program as 0xFFFFFFFF.
  vm.setResult(static_cast<uint32_t>(scanFormat(vm, vm.arg(a, 0), args, in)));
}
void biFscanf(Vm& vm, uint32_t a, uint32_t) {
  FileSource in(streamFor(vm, vm.arg(a, 0), kRead));
  ArgCursor args{vm, a + 8};
  vm.setResult(static_cast<uint32_t>(scanFormat(vm, vm.arg(a, 1), args, in)));
}
void biSscanf(Vm& vm, uint32_t a, uint32_t) {
  StringSource in(vm, vm.arg(a, 0));
  ArgCursor args{vm, a + 8};
  vm.setResult(static_cast<uint32_t>(scanFormat(vm, vm.arg(a, 1), args, in)));
}

// ---- files -------------------------------------------------------------------

bool validMode(const std::string& m) {
  // The empty test must come first: m[0] of an empty string is a NUL, which strchr would find at
  // the end of "rwa". Three characters are enough for "rb+" or "r+b". Other modes, such as "wx",
  // are refused here because C leaves them to the host.
  if (m.empty() || !std::strchr("rwa", m[0]) || m.size() > 3) return false;
  for (size_t i = 1; i < m.size(); i++)
    if (m[i] != '+' && m[i] != 'b') return false;
  return true;
}

// Takes over f: it ends up either in a slot or closed. The result is the slot address, which is
// the program's FILE pointer, or 0.
uint32_t newSlot(Vm& vm, std::FILE* f, bool readable) {
  for (uint32_t i = 3; i < vm.fileSlotCount; i++) {
    uint32_t addr = slotAddr(vm, i);
    // A slot is free when its address is not a key of vm.files. biFclose erases the key, so the
    // lowest closed slot is used again first.
    if (!vm.files.count(addr)) {
      // The true marks the stream as owned, which makes biFclose really close it.
      vm.files[addr] = HostFile{f, true, readable};
      return addr;
    }
  }
  // No slot is free and the caller keeps no other use for the stream, so it is closed here to
  // avoid leaking it.
  std::fclose(f);
  setErrno(vm, EMFILE);
  return 0;
}

void biFopen(Vm& vm, uint32_t a, uint32_t) {
  std::string name = vm.str(vm.arg(a, 0)), mode = vm.str(vm.arg(a, 1));
  if (!validMode(mode)) {
    setErrno(vm, EINVAL);
    vm.setResult(0);
    return;
  }
  std::FILE* f = std::fopen(name.c_str(), mode.c_str());
  if (!f) {
    // The host's errno is read straight after the failed call, before another library call can
    // change it.
    setErrno(vm, errno);
    vm.setResult(0);
    return;
  }
  // When the slots are used up newSlot has set errno and returns 0, which the program sees as a
  // failed fopen.
  vm.setResult(newSlot(vm, f, readableMode(mode)));
}
void biFreopen(Vm& vm, uint32_t a, uint32_t) {
  std::string name = vm.str(vm.arg(a, 0)), mode = vm.str(vm.arg(a, 1));
  uint32_t slot = vm.arg(a, 2);
  // Done before the mode check, so an unknown FILE stops the run even when the mode is bad too.
  std::FILE* old = hostFile(vm, slot);
  // Refused before the host is called, so a bad mode leaves the old stream open and usable.
  if (!validMode(mode)) {
    setErrno(vm, EINVAL);
    vm.setResult(0);
    return;
  }
  std::FILE* f = std::freopen(name.c_str(), mode.c_str(), old);
  if (!f) {
    setErrno(vm, errno);
    // freopen closes the old stream even when it fails, so the entry would hold a dead pointer.
    // With the entry gone, later use of this FILE stops the run.
    vm.files.erase(slot);
    vm.setResult(0);
    return;
  }
  // The slot address stays the same, so copies of the FILE pointer held by the program follow the
  // new stream. The owned mark is left as it was.
  vm.files[slot].f = f;
  vm.files[slot].readable = readableMode(mode);
  // Nothing has been transferred on the new stream yet, so the old direction must not carry over.
  positioned(vm, slot);
  vm.setResult(slot);
}
void biTmpfile(Vm& vm, uint32_t, uint32_t) {
  std::FILE* f = openTemporaryFile();
  // No temporary file and no free slot both give 0. The stream is entered as readable, so ungetc
  // works on it.
  vm.setResult(f ? newSlot(vm, f, true) : 0);
}
void biFclose(Vm& vm, uint32_t a, uint32_t) {
  uint32_t slot = vm.arg(a, 0);
  std::FILE* f = hostFile(vm, slot);
  HostFile& h = vm.files[slot];
  // A stream that is not owned is only flushed and keeps its slot, so the program can go on using
  // it after fclose.
  int r = h.owned ? std::fclose(f) : std::fflush(f);
  // h refers into the map and ends with this erase, so owned is tested before it. The slot is
  // released even when fclose reported an error, because the host stream is gone either way.
  if (h.owned) vm.files.erase(slot);
  vm.setResult(r == 0 ? 0 : static_cast<uint32_t>(EOF));
}
// fread and fwrite: size * n bytes between the stream and VM memory.
void transfer(Vm& vm, uint32_t a, bool write) {
  uint32_t buf = vm.arg(a, 0), size = vm.arg(a, 1), n = vm.arg(a, 2);
  std::FILE* f = streamFor(vm, vm.arg(a, 3), write ? kWrite : kRead);
  // Widened before multiplying: 0x10000 elements of 0x10000 bytes would wrap to 0 in 32 bits, but
  // come out here as 0x100000000 and are refused.
  uint64_t total = uint64_t(size) * n;
  if (total > 0xFFFFFFFFu) vm.fault(kStatusMemory, "fread/fwrite of more than 4 gigabytes");
  // Zero size or count transfers nothing and gives 0, without looking at the buffer address.
  if (total == 0) {
    vm.setResult(0);
    return;
  }
  uint32_t bytes = static_cast<uint32_t>(total);
  // The full range goes through rd or wr before the host touches it, so for fread the whole buffer
  // must be writable even if the file is shorter. The result counts whole elements: with 10 bytes
  // left, size 4 and n 5 give 2.
  vm.setResult(static_cast<uint32_t>(write ? std::fwrite(vm.rd(buf, bytes), size, n, f)
                                           : std::fread(vm.wr(buf, bytes), size, n, f)));
}
void biFread(Vm& vm, uint32_t a, uint32_t) { transfer(vm, a, false); }
void biFwrite(Vm& vm, uint32_t a, uint32_t) { transfer(vm, a, true); }
void biFseek(Vm& vm, uint32_t a, uint32_t) {
  std::FILE* f = hostFile(vm, vm.arg(a, 0));
  int whence = vm.sarg(a, 2);
  // Checked here so that only the three origins C defines reach the host.
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
    setErrno(vm, EINVAL);
    vm.setResult(static_cast<uint32_t>(-1));
    return;
  }
  bool ok = std::fseek(f, vm.sarg(a, 1), whence) == 0;
  // Only a seek that worked allows a change of direction. After a failed one the old direction
  // stays, and streamFor still does its flush and seek.
  if (ok) positioned(vm, vm.arg(a, 0));
  vm.setResult(ok ? 0 : static_cast<uint32_t>(-1));
}
void biFtell(Vm& vm, uint32_t a, uint32_t) {
  long pos = std::ftell(hostFile(vm, vm.arg(a, 0)));
  // The host's long may be wider than the program's 32-bit one. A position of 3000000000 does not
  // fit a signed 32-bit result and is reported as -1.
  vm.setResult(pos < 0 || pos > INT32_MAX ? static_cast<uint32_t>(-1) : static_cast<uint32_t>(pos));
}
void biFgetpos(Vm& vm, uint32_t a, uint32_t) {
  long pos = std::ftell(hostFile(vm, vm.arg(a, 0)));
  // The same limit as in biFtell. On failure the program's position object is left unwritten.
  if (pos < 0 || pos > INT32_MAX) {
    vm.setResult(static_cast<uint32_t>(-1));
    return;
  }
  // The position is kept as one plain 32-bit word, which biFsetpos reads back as an offset from
  // the start.
  vm.st32(vm.arg(a, 1), static_cast<uint32_t>(pos));
  vm.setResult(0);
}
void biFsetpos(Vm& vm, uint32_t a, uint32_t) {
  std::FILE* f = hostFile(vm, vm.arg(a, 0));
  // Called for its check of the four bytes; the pointer is not used.
  vm.rd(vm.arg(a, 1), 4);
  bool ok = std::fseek(f, static_cast<int32_t>(vm.ld32(vm.arg(a, 1))), SEEK_SET) == 0;
  if (ok) positioned(vm, vm.arg(a, 0));
  vm.setResult(ok ? 0 : static_cast<uint32_t>(-1));
}
void biRewind(Vm& vm, uint32_t a, uint32_t) {
  // rewind has no result to hand back, and unlike fseek it also clears the error mark.
  std::rewind(hostFile(vm, vm.arg(a, 0)));
  positioned(vm, vm.arg(a, 0));
}
void biFflush(Vm& vm, uint32_t a, uint32_t) {
  uint32_t slot = vm.arg(a, 0);
  // A null FILE means every output stream, so hostFile must not be asked about it: address 0 would
  // stop the run. Below, only a write direction is cleared, since after a read C still wants a
  // seek before writing.
  bool ok = std::fflush(slot ? hostFile(vm, slot) : nullptr) == 0;
  // A flushed output stream may be read next.
  for (auto& [addr, h] : vm.files)
    if ((!slot || addr == slot) && h.last == kWrite) h.last = 0;
  vm.setResult(ok ? 0 : static_cast<uint32_t>(EOF));
}
// The program's buffer is not passed on and the host keeps its own buffering. The call serves only
// to stop on a bad FILE pointer.
void biSetbuf(Vm& vm, uint32_t a, uint32_t) { hostFile(vm, vm.arg(a, 0)); }
void biSetvbuf(Vm& vm, uint32_t a, uint32_t) {
  hostFile(vm, vm.arg(a, 0));
  // Reports success although the buffering mode is ignored.
  vm.setResult(0);
}
// The host may return any nonzero value for true; the program gets exactly 1.
void biFeof(Vm& vm, uint32_t a, uint32_t) { vm.setResult(std::feof(hostFile(vm, vm.arg(a, 0))) ? 1 : 0); }
void biFerror(Vm& vm, uint32_t a, uint32_t) { vm.setResult(std::ferror(hostFile(vm, vm.arg(a, 0))) ? 1 : 0); }
void biClearerr(Vm& vm, uint32_t a, uint32_t) { std::clearerr(hostFile(vm, vm.arg(a, 0))); }

// ---- characters and lines ------------------------------------------------------

void biFgetc(Vm& vm, uint32_t a, uint32_t) {
  // The byte 0xFF arrives as 255 and end of file as 0xFFFFFFFF, so the program can tell them
  // apart.
  vm.setResult(static_cast<uint32_t>(std::fgetc(streamFor(vm, vm.arg(a, 0), kRead))));
}
void biGetchar(Vm& vm, uint32_t, uint32_t) {
  vm.setResult(static_cast<uint32_t>(std::fgetc(streamFor(vm, slotAddr(vm, 0), kRead))));
}
void biUngetc(Vm& vm, uint32_t a, uint32_t) {
  int c = vm.sarg(a, 0);
  // Pushing back counts as a read, so a stream just written is flushed and positioned first.
  std::FILE* f = streamFor(vm, vm.arg(a, 1), kRead);
  // A character pushed back onto a stream not open for reading would sit
  // in a read buffer the host never set up.
  if (!vm.files[vm.arg(a, 1)].readable) c = EOF;
  // EOF is tested before the cast to a byte, otherwise -1 would be pushed back as 255. Other
  // negative values are taken as bytes: -23 becomes 233.
  vm.setResult(static_cast<uint32_t>(c == EOF ? EOF : std::ungetc(static_cast<uint8_t>(c), f)));
}
void biFputc(Vm& vm, uint32_t a, uint32_t) {
  // C writes the value as an unsigned char, and that byte is also the result: 0x141 writes and
  // returns 0x41.
  int c = static_cast<uint8_t>(vm.arg(a, 0));
  vm.setResult(static_cast<uint32_t>(std::fputc(c, streamFor(vm, vm.arg(a, 1), kWrite))));
}
void biPutchar(Vm& vm, uint32_t a, uint32_t) {
  vm.setResult(static_cast<uint32_t>(std::fputc(static_cast<uint8_t>(vm.arg(a, 0)), stdout)));
}
void biFputs(Vm& vm, uint32_t a, uint32_t) {
  std::string s = vm.str(vm.arg(a, 0));
  std::FILE* f = streamFor(vm, vm.arg(a, 1), kWrite);
  // C promises only some nonnegative value on success, so it is reduced to 0.
  vm.setResult(std::fputs(s.c_str(), f) < 0 ? static_cast<uint32_t>(EOF) : 0);
}
void biPuts(Vm& vm, uint32_t a, uint32_t) {
  std::string s = vm.str(vm.arg(a, 0)) + "\n";
  writeOut(stdout, s);
  vm.setResult(0);
}
// Reads a line of at most max - 1 characters into buf (fgets), or a whole
// line without its newline (gets).
uint32_t readLine(Vm& vm, uint32_t buf, int64_t max, std::FILE* f, bool keepNewline) {
  // Collected in host memory first, so the program's buffer keeps its contents when the result is
  // 0.
  std::string line;
  int c = EOF;
  // A negative max means no limit. With max 5 at most 4 characters are taken, and putString adds
  // the NUL as the fifth byte. The length is tested before fgetc, so no character is taken from
  // the stream and then dropped.
  while ((max < 0 || static_cast<int64_t>(line.size()) < max - 1) && (c = std::fgetc(f)) != EOF) {
    // The newline is consumed in both cases; gets merely does not store it.
    if (c == '\n') {
      if (keepNewline) line += '\n';
      break;
    }
    line += static_cast<char>(c);
  }
  // An empty line read by gets also leaves line empty, but then c is the newline and the result is
  // an empty string, not 0. A last line without a newline is returned, and the next call gives 0.
  if (line.empty() && c == EOF) return 0;
  putString(vm, buf, line);
  return buf;
}
void biFgets(Vm& vm, uint32_t a, uint32_t) {
  int32_t n = vm.sarg(a, 1);
  std::FILE* f = streamFor(vm, vm.arg(a, 2), kRead);
  // Has to be caught here, because readLine takes a negative max as no limit.
  if (n <= 0) {
    vm.setResult(0);
    return;
  }
  // There is room for the NUL alone. readLine would read nothing, find c still at EOF and wrongly
  // report the end of the file.
  if (n == 1) {
    vm.st8(vm.arg(a, 0), 0);
    vm.setResult(vm.arg(a, 0));
    return;
  }
  vm.setResult(readLine(vm, vm.arg(a, 0), n, f, true));
}
void biGets(Vm& vm, uint32_t a, uint32_t) { vm.setResult(readLine(vm, vm.arg(a, 0), -1, streamFor(vm, slotAddr(vm, 0), kRead), false)); }

// ---- the standard streams and the file system ----------------------------------

void biGetStdin(Vm& vm, uint32_t, uint32_t) { vm.setResult(slotAddr(vm, 0)); }
void biGetStdout(Vm& vm, uint32_t, uint32_t) { vm.setResult(slotAddr(vm, 1)); }
void biGetStderr(Vm& vm, uint32_t, uint32_t) { vm.setResult(slotAddr(vm, 2)); }

void biRemove(Vm& vm, uint32_t a, uint32_t) {
  std::string name = vm.str(vm.arg(a, 0));
  int r = std::remove(name.c_str());
  // errno is stored only on failure, so a successful call leaves the program's value alone.
  if (r != 0) setErrno(vm, errno);
  vm.setResult(r == 0 ? 0 : static_cast<uint32_t>(-1));
}
void biRename(Vm& vm, uint32_t a, uint32_t) {
  std::string from = vm.str(vm.arg(a, 0)), to = vm.str(vm.arg(a, 1));
  // Whether an existing target is replaced is up to the host.
  int r = std::rename(from.c_str(), to.c_str());
  if (r != 0) setErrno(vm, errno);
  vm.setResult(r == 0 ? 0 : static_cast<uint32_t>(-1));
}
void biTmpnam(Vm& vm, uint32_t a, uint32_t) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  // Without a temporary directory the name is placed in the current one.
  if (ec) dir = ".";
  auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name;
  do {
    // The low 24 bits of the clock give at most six hex digits. The counter goes up on every try,
    // so each round of the loop tests a new name: tick bits 0x1a2b3c and counter 1 give
    // zelrun1a2b3c_1.
    name = (dir / strFormat("zelrun%llx_%u", static_cast<unsigned long long>(tick) & 0xFFFFFF, ++vm.tmpCounter)).string();
  } while (std::filesystem::exists(name, ec));
  // A name that is kept has at most 62 characters, 63 bytes with its NUL. A long temporary path is
  // given up for a short name in the current directory.
  if (name.size() >= 63) name = strFormat("zelrun%u", vm.tmpCounter);
  // With a null argument the name goes to one shared buffer, which the next such call overwrites.
  uint32_t buf = vm.arg(a, 0) ? vm.arg(a, 0) : vm.tmpnamBuf;
  putString(vm, buf, name);
  vm.setResult(buf);
}
void biPerror(Vm& vm, uint32_t a, uint32_t) {
  uint32_t s = vm.arg(a, 0);
  std::string prefix = s ? vm.str(s) : "";
  // Puts earlier printed output ahead of the message when both streams end in the same place.
  std::fflush(stdout);
  // The number comes from the program's own errno in VM memory, not from the host's, which later
  // host calls may have changed.
  const char* msg = std::strerror(static_cast<int>(vm.ld32(vm.errnoAddr)));
  // A null or empty prefix prints the message alone, without the colon.
  if (prefix.empty()) std::fprintf(stderr, "%s\n", msg);
  else std::fprintf(stderr, "%s: %s\n", prefix.c_str(), msg);
}
void biAccess(Vm& vm, uint32_t a, uint32_t) {
  std::string name = vm.str(vm.arg(a, 0));
  uint32_t mode = vm.arg(a, 1);
  std::error_code ec;
  // The error code form does not throw, so a path that cannot be examined simply becomes a failed
  // call.
  auto st = std::filesystem::status(name, ec);
  bool ok = !ec && std::filesystem::exists(st);
  using std::filesystem::perms;
  // Bit 4 asks for reading, 2 for writing and 1 for executing, and each one set must pass. A mode
  // of 0 tests existence only.
  if (ok && (mode & 4)) ok = (st.permissions() & (perms::owner_read | perms::group_read | perms::others_read)) != perms::none;
  if (ok && (mode & 2)) ok = (st.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) != perms::none;
  if (ok && (mode & 1)) ok = (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none;
  if (!ok) setErrno(vm, ENOENT);
  vm.setResult(ok ? 0 : static_cast<uint32_t>(-1));
}
void biGetcwd(Vm& vm, uint32_t a, uint32_t) {
  std::error_code ec;
  std::string dir = std::filesystem::current_path(ec).string();
  uint32_t buf = vm.arg(a, 0), size = vm.arg(a, 1);
  // size counts the NUL: a path of 10 characters needs 11. A size of 0 therefore fails for every
  // path.
  if (ec || dir.size() + 1 > size) {
    setErrno(vm, ec ? EACCES : ERANGE);
    vm.setResult(0);
    return;
  }
  putString(vm, buf, dir);
  vm.setResult(buf);
}

// Pairs each library name with its handler. Names that behave alike share one, as getc and fgetc
// or unlink and remove do.
const LibEntry kStdio[] = {
    {"printf", biPrintf},     {"fprintf", biFprintf},     {"sprintf", biSprintf},
    {"vprintf", biVprintf},   {"vfprintf", biVfprintf},   {"vsprintf", biVsprintf},
    {"scanf", biScanf},       {"fscanf", biFscanf},       {"sscanf", biSscanf},
    {"fopen", biFopen},       {"freopen", biFreopen},     {"tmpfile", biTmpfile},
    {"fclose", biFclose},     {"fread", biFread},         {"fwrite", biFwrite},
    {"fseek", biFseek},       {"ftell", biFtell},         {"fgetpos", biFgetpos},
    {"fsetpos", biFsetpos},   {"rewind", biRewind},       {"fflush", biFflush},
    {"setbuf", biSetbuf},     {"setvbuf", biSetvbuf},     {"feof", biFeof},
    {"ferror", biFerror},     {"clearerr", biClearerr},   {"fgetc", biFgetc},
    {"getc", biFgetc},        {"getchar", biGetchar},     {"ungetc", biUngetc},
    {"fputc", biFputc},       {"putc", biFputc},          {"putchar", biPutchar},
    {"fputs", biFputs},       {"puts", biPuts},           {"fgets", biFgets},
    {"gets", biGets},         {"__getStdin", biGetStdin}, {"__getStdout", biGetStdout},
    {"__getStderr", biGetStderr}, {"remove", biRemove},   {"unlink", biRemove},
    {"rename", biRename},     {"tmpnam", biTmpnam},       {"perror", biPerror},
    {"access", biAccess},     {"getcwd", biGetcwd},
};

}  // namespace

std::FILE* hostFile(Vm& vm, uint32_t file) {
  // find is used rather than operator[], which would add an entry and make an unknown address look
  // open.
  auto it = vm.files.find(file);
  if (it == vm.files.end())
    vm.fault(kStatusMemory, strFormat("0x%08X is not an open FILE", file));
  return it->second.f;
}

const LibEntry* stdioLibrary(std::size_t& count) {
  count = sizeof kStdio / sizeof kStdio[0];
  return kStdio;
}

}  // namespace zelrun
