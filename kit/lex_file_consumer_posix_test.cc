// The file reader's Linux side: what is not a regular file is neither opened nor waited on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "lex_file_consumer.h"

namespace {

TEST(FileReader, RefusesWhatIsNotARegularFile) {
  SSExceptionInfo::instance().setThrow(false);
  const auto fifo = std::filesystem::temp_directory_path() / ("sskit-fifo-" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const SSLexFileConsumer reader(fifo.c_str());  // must not wait for a writer
  std::filesystem::remove(fifo);
  EXPECT_EQ(reader.error().text(), "SSLex0101e: Error opening file, " + fifo.string() + ", " + std::to_string(EINVAL));
  EXPECT_EQ(reader.text(), "");

  const SSLexFileConsumer device("/dev/null");
  EXPECT_EQ(device.error().text(), "SSLex0101e: Error opening file, /dev/null, " + std::to_string(EINVAL));
}

}  // namespace
