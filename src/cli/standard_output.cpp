/*
 * Buffers output for a descriptor and turns a lost byte into the exit status. A full buffer, a
 * stream flush and destruction all go through one write loop, whose first error sticks and fails
 * later flushes. Descriptors must be guarded before other files open; finishing comes after the
 * last output.
 */
#include "cli/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/cli.h"

namespace stelvar {

DescriptorOutput::DescriptorOutput(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

DescriptorOutput::~DescriptorOutput() { Flush(); }

DescriptorOutput::int_type DescriptorOutput::overflow(int_type ch) {
  if (!Flush()) return traits_type::eof();
  // The flush emptied the buffer, so ch fits; eof means there is no character to store.
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

int DescriptorOutput::sync() { return Flush() ? 0 : -1; }

bool DescriptorOutput::Flush() {
  const char* p = pbase();
  auto left = static_cast<std::size_t>(pptr() - pbase());
  while (error_ == 0 && left > 0) {
    const ssize_t n = write(fd_, p, left);
    // Interrupted before writing anything, so p and left still hold.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // What could not be written is dropped: holding it would not bring it
  // to its reader.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

void GuardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number, normally fd itself, since lower ones are already filled.
    const int opened = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

int FinishStandardOutput(DescriptorOutput& output, int status, std::ostream& err) {
  std::cout.flush();
  int error = output.Error();
  // Anything a library printed through C stdio.
  errno = 0;
  // ferror also catches an earlier stdio failure, where errno may still be 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (error == 0) error = errno != 0 ? errno : EIO;
  }
  if (error == 0 && !std::cout) error = EIO;
  if (error == 0) return status;
  if (error != EPIPE) {
    err << "stelvar-cli: standard output could not be written: " << std::strerror(error) << '\n';
    err.flush();
  }
  return status == kExitOk ? kExitFailed : status;
}

}  // namespace stelvar
