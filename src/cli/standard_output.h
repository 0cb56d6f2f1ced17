#pragma once
// stelvar-cli's standard output, written through a buffer of its own straight
// to the descriptor, so that the end of a run knows whether every byte
// arrived and, when not, why.

#include <array>
#include <ostream>
#include <streambuf>

namespace stelvar {

class DescriptorOutput : public std::streambuf {
 public:
  explicit DescriptorOutput(int fd);
  ~DescriptorOutput() override;
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  // The errno of the first write that failed; 0 while none has. After a
  // failure nothing more is written (a pipe's reader is gone, a disk full).
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  bool Flush();

  int fd_;
  int error_ = 0;
  std::array<char, 1 << 16> buffer_;
};

// Descriptors 0, 1 and 2 that are closed get /dev/null opened the wrong way
// round (read-only for output), so that using them fails with EBADF instead
// of a file the program opens later taking the number and receiving its
// output.
void GuardStandardDescriptors();

// The end of a run: flushes `output` (std::cout's buffer) and C stdout. The
// exit status is `status` when everything arrived; otherwise kExitFailed (or
// `status` if that already says a failure) with one line on `err`, except for
// a reader that closed its pipe early (`| head`), which ends quietly as
// command-line tools do.
int FinishStandardOutput(DescriptorOutput& output, int status, std::ostream& err);

}  // namespace stelvar
