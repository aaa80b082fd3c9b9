/*
 * Checks the explanations from three sides: fixed messages against the exact words expected,
 * messages the real loader gives for files made in a temporary directory, and the overload that
 * puts the failing line in front. The fixed messages reach cases that are awkward to provoke with
 * a file, such as a lack of memory. The real ones tie the prefixes and number positions that
 * load_explain.cc relies on to what the loader writes.
 */
#include "load_explain.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quarnel.h"
#include "split_fixtures.h"

namespace varnick {
namespace {

// The whole explanation is compared, so a change of its wording in load_explain.cc has to be made
// here too. An empty explanation marks a message with nothing to add: "OK", a path cut off before
// its number, or a parser error that has no words of its own.
TEST(ExplainLoaderMessage, SaysWhatEachAnswerMeans) {
  struct Case {
    const char* message;
    const char* explanation;
  };
  // The numbers that end the open errors are the system's: 2 is ENOENT, 13 EACCES and 21 EISDIR on
  // Linux. 22 (EINVAL) is expected as "not a regular file", not as the system's usual "Invalid
  // argument".
  const Case cases[] = {
      {"OK", ""},
      {"SSLex0101e: Error opening file, /roms/main.s19, 2", "No such file or directory"},
      {"SSLex0101e: Error opening file, /roms, 21", "Is a directory"},
      {"SSLex0101e: Error opening file, /dev/null, 22", "not a regular file"},
      // A path with commas, and one shortened in its middle: only the number at the end counts.
      {"SSLex0101e: Error opening file, /a, b, 13", "Permission denied"},
      {"SSLex0101e: Error opening file, /very/lo…/main.s19, 2", "No such file or directory"},
      {"SSLex0101e: Error opening file, /very/long/pa", ""},
      {"SSLex0102e: Invalid file length or read error, /roms/empty.s19, 0", "the file is empty"},
      {"SSLex0102e: Invalid file length or read error, /roms/x.s19, 5", "Input/output error"},
      {"SSLex0104e: Not enough memory to read file, /x, 99999999999",
       "the file is too large to read into memory"},
      {"SSLex0105e: Invalid token, Line 1, Offset 1, h",
       "not a text file of records (S-records or Intel HEX)"},
      {"SSLex0105e: Invalid token, Line 12, Offset 3, \\x20",
       "line 12 holds a character that cannot stand there (an S2 or S4 record, a lower-case s, a blank "
       "inside a record, or binary bytes)"},
      // An S2 or S4 record is named as such, on the first line as on any other.
      {"SSLex0105e: Invalid token, Line 12, Offset 1, S2",
       "line 12 is an S2 record, which is not read: only S1 and S3 records carry data here (have the file "
       "written with 16-bit or 32-bit addresses)"},
      {"SSLex0105e: Invalid token, Line 1, Offset 2, S4",
       "line 1 is an S4 record, which is not read: only S1 and S3 records carry data here (have the file "
       "written with 16-bit or 32-bit addresses)"},
      {"SSYacc0106e: Error token failed, eof", "the text ends inside a record, or holds no record at all"},
      {"Parse error.", "a line is not a whole record: it breaks off after its count and address"},
      {"Bad Data checksum.",
       "a record's checksum or length does not fit its bytes: the file is damaged or was changed by hand"},
      {"Bad Header checksum.",
       "a record's checksum or length does not fit its bytes: the file is damaged or was changed by hand"},
      {"SSYacc0101e: Invalid parser table", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(explainLoaderMessage(c.message), c.explanation) << c.message;
}

// The loader's real answers, so a change in their wording shows here.
TEST(ExplainLoaderMessage, ReadsTheLoadersOwnTexts) {
  testing::TempDir dir;
  testing::writeBytes(dir / "text.s19", "hello\n");
  testing::writeBytes(dir / "empty.s19", "");
  // The first record has a 24-bit address (006000) and four data bytes. The loader is expected to
  // refuse it at its type, so the fields after that play no part.
  testing::writeBytes(dir / "s2.s19", "S2080060001122334400\nS9030000FC\n");
  struct Case {
    // A string and not a pointer, because the paths are built at run time and the row has to own
    // them.
    std::string path;
    const char* explanation;
  };
  const Case cases[] = {
      {dir / "missing.s19", "No such file or directory"},
      // Longer than the loader's message: the path is shortened, the number kept.
      {dir / (std::string(200, 'm') + "/missing.s19"), "No such file or directory"},
      {dir.path().string(), "Is a directory"},
      {dir / "text.s19", "not a text file of records (S-records or Intel HEX)"},
      {dir / "s2.s19",
       "line 1 is an S2 record, which is not read: only S1 and S3 records carry data here (have the file "
       "written with 16-bit or 32-bit addresses)"},
      {dir / "empty.s19", "the file is empty"},
  };
  for (const Case& c : cases) {
    const std::string message = ParseMotorolaFile(c.path.c_str());
    EXPECT_EQ(explainLoaderMessage(message), c.explanation) << message;
  }
}

// The line a failure was found on leads the explanation, unless it names its line already.
TEST(ExplainLoaderMessage, NamesTheFailingLine) {
  EXPECT_EQ(
      explainLoaderMessage("Bad Data checksum.", 5),
      "line 5: a record's checksum or length does not fit its bytes: the file is damaged or was changed "
      "by hand");
  EXPECT_EQ(explainLoaderMessage("Bad Data checksum.", 0), explainLoaderMessage("Bad Data checksum."));
  EXPECT_EQ(
      explainLoaderMessage("SSLex0105e: Invalid token, Line 7, Offset 1, S2", 7).rfind("line 7 is an S2", 0),
      0u);
  EXPECT_EQ(explainLoaderMessage("OK", 3), "");
}

}  // namespace
}  // namespace varnick
