#include "cli/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>

namespace stelvar {
namespace {

// Writes `text` through a DescriptorOutput on `fd`; the stream's state after
// the flush and the error it remembered.
struct Outcome {
  bool streamGood;
  int error;
};
Outcome WriteThrough(int fd, const std::string& text) {
  DescriptorOutput buffer(fd);
  std::ostream out(&buffer);
  out << text;
  out.flush();
  return {static_cast<bool>(out), buffer.Error()};
}

TEST(DescriptorOutput, DeliversEverythingAndRemembersWhyAWriteFailed) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // More than the buffer holds, read as it comes.
  const std::string text(150000, 'a');
  std::string got;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
  });
  const Outcome delivered = WriteThrough(ends[1], text + "b");
  ::close(ends[1]);
  reader.join();
  EXPECT_TRUE(delivered.streamGood);
  EXPECT_EQ(delivered.error, 0);
  EXPECT_EQ(got, text + "b");
  ::close(ends[0]);

  // The reader gone (with SIGPIPE ignored, as a parent may leave it).
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const Outcome noReader = WriteThrough(ends[1], "x");
  std::signal(SIGPIPE, previous);
  ::close(ends[1]);
  EXPECT_FALSE(noReader.streamGood);
  EXPECT_EQ(noReader.error, EPIPE);

  // A full device, and a descriptor open the wrong way (a closed standard
  // output after GuardStandardDescriptors).
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const Outcome noRoom = WriteThrough(full, "x");
  ::close(full);
  EXPECT_FALSE(noRoom.streamGood);
  EXPECT_EQ(noRoom.error, ENOSPC);
  const int readOnly = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(readOnly, 0);
  const Outcome wrongWay = WriteThrough(readOnly, "x");
  ::close(readOnly);
  EXPECT_EQ(wrongWay.error, EBADF);
}

}  // namespace
}  // namespace stelvar
