// The Windows program writing to a console: the text reaches the screen as
// the characters it stands for, whatever the console's code page; a pipe
// still receives the bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "testing/command_line_quoting.h"
#include "testing/program_runner.h"
#include "testing/texts.h"

namespace e2e {
namespace {

using test::ProcessResult;

// Runs the program, or the one beside it of that path, with this command
// line on a console, through the screen reader; returns its exit status line
// and the screen, every cell row after row, so that a line longer than a row
// runs on into the next. The screen reader ends a program that runs on
// for a minute; this run waits longer than that.
std::string onConsole(const std::u16string& commandLine, const std::string& program = test::programPath()) {
  const std::u16string line = test::quoteArgument(test::utf16FromUtf8(test::siblingPath("console_screen.exe"))) + u" " +
                              test::quoteArgument(test::utf16FromUtf8(program)) + u" " + commandLine;
  const ProcessResult r =
      test::run({.program = "console_screen", .timeoutSeconds = 120, .commandLine = line, .ownConsole = true});
  EXPECT_EQ(r.status, 0) << "the screen reader failed";
  return r.out;
}

TEST(EndToEndWindowsConsole, ShowsTheCharactersOfEntriesAndMessages) {
  // Standard output: a user name beyond ASCII, one character outside the BMP.
  const std::string screen = onConsole(u"qpg -salt 0 -key 16 -user \"\u017c\u00f3\u0142w \u20ac\xd83d\xde00\" pw");
  EXPECT_EQ(screen.rfind("status 0\n", 0), 0u) << screen;
  EXPECT_NE(screen.find("{\"username\":\"\xc5\xbc\xc3\xb3\xc5\x82w \xe2\x82\xac\xf0\x9f\x98\x80\",\"password\":{"
                        "\"type\":\"pbkdf2\",\"hash\":\"sha-256\",\"key\":\"4849d146dc4625a0488ec63f91bc8850\","
                        "\"iterations\":4096}}"),
            std::string::npos)
      << screen;

  // Standard error: a program name with an unpaired surrogate, which the
  // program holds as WTF-8 and the console shows as that surrogate again
  // (read back here as WTF-8).
  const std::string usage = onConsole(u"\"C:\\q\xd800\u00e9.exe\"");
  EXPECT_EQ(usage.rfind("status 2\n", 0), 0u) << usage;
  EXPECT_NE(usage.find("Usage: C:\\q\xed\xa0\x80\xc3\xa9.exe [option...] password..."), std::string::npos) << usage;
}

// -stdin at the console: both prompts on its screen, the answers typed there
// with echo off.
TEST(EndToEndWindowsConsole, StdinAsksTwiceWithEchoOff) {
  struct Case {
    const wchar_t* typed;  // the answers, "|" between them
    std::string status;
    std::string shown;
  };
  const Case cases[] = {
      {L"pw|pw", "status 0\n",
       R"({"type":"pbkdf2","hash":"sha-256","key":")" + test::referencePbkdf2("pw", "", 1, 16) +
           R"(","iterations":1})"},
      {L"pw|px", "status 1\n", "Couldn't read password: the two passwords differ"},
  };
  for (const Case& c : cases) {
    SetEnvironmentVariableW(L"QPG_TYPED", c.typed);
    const std::string screen = onConsole(u"qpg -stdin -salt 0 -key 16 -iterations 1");
    SetEnvironmentVariableW(L"QPG_TYPED", nullptr);
    EXPECT_EQ(screen.rfind(c.status + "input mode restored\n", 0), 0u) << screen;
    EXPECT_NE(screen.find("Password: "), std::string::npos) << screen;
    EXPECT_NE(screen.find("Retype password: "), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    EXPECT_EQ(screen.find("pw"), std::string::npos) << "echoed: " << screen;
  }
}

// The verifier's answer typed at the console follows the rule of every
// password line: one that begins with a byte order mark is refused, in
// words for what was typed.
TEST(EndToEndWindowsConsole, AnAnswerThatBeginsWithAByteOrderMarkIsRefused) {
  SetEnvironmentVariableW(L"QPG_TYPED", L"\uFEFFpw");
  const std::string screen =
      onConsole(u"qpv " + test::quoteArgument(u"\"pw\""), test::siblingPath("quorvel-password-verifier.exe"));
  SetEnvironmentVariableW(L"QPG_TYPED", nullptr);
  EXPECT_EQ(screen.rfind("status 2\n", 0), 0u) << screen;
  EXPECT_NE(screen.find("Couldn't read password: the typed password begins with the bytes of a byte order mark (EF "
                        "BB BF): type it without them"),
            std::string::npos)
      << screen;
}

// -file refuses the console, as it refuses a terminal elsewhere, before
// anything is read there.
TEST(EndToEndWindowsConsole, FileRefusesTheConsole) {
  for (const std::u16string path : {u"CONIN$", u"CON", u"\\\\.\\CONIN$", u"CONOUT$"}) {
    const std::string screen =
        onConsole(u"qpv -user alice -file " + path, test::siblingPath("quorvel-password-verifier.exe"));
    EXPECT_EQ(screen.rfind("status 2\n", 0), 0u) << screen;
    EXPECT_NE(screen.find("-file names a terminal, not a file of entries"), std::string::npos) << screen;
  }
}

// Ctrl+C at a prompt ends the program with the status Windows gives it,
// whatever the system's default handling gives (Wine's: 0), and the input
// mode as it was; Ctrl+Z, Enter is the end of input.
TEST(EndToEndWindowsConsole, CtrlCAndCtrlZAtThePrompts) {
  struct Case {
    std::string program;
    std::u16string commandLine;
    const wchar_t* typed;
    std::string status;
    std::string shown;  // "" when the program has nothing to say
  };
  const std::string verifier = test::siblingPath("quorvel-password-verifier.exe");
  const std::u16string verify = u"qpv " + test::quoteArgument(u"\"pw\"");
  const std::string endOfInput = "Couldn't read password: end of input at the terminal";
  const Case cases[] = {
      {verifier, verify, L"pw\x03", "status 3221225786\n", ""},
      {test::programPath(), u"qpg -stdin", L"pw|p\x03", "status 3221225786\n", ""},
      {verifier, verify, L"\x1a", "status 2\n", endOfInput},
      {test::programPath(), u"qpg -stdin", L"\x1a", "status 1\n", endOfInput},
  };
  for (const Case& c : cases) {
    SetEnvironmentVariableW(L"QPG_TYPED", c.typed);
    const std::string screen = onConsole(c.commandLine, c.program);
    SetEnvironmentVariableW(L"QPG_TYPED", nullptr);
    EXPECT_EQ(screen.rfind(c.status + "input mode restored\n", 0), 0u) << screen;
    if (!c.shown.empty()) {
      EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    }
  }
}

TEST(EndToEndWindowsConsole, CtrlCWhileAnEntryIsCheckedEndsWithItsStatus) {
  // The session at the prompt is over by then; the check takes far longer
  // than the test waits.
  const std::u16string slowEntry =
      uR"({"type":"pbkdf2","hash":"sha-256","key":"00112233445566778899aabbccddeeff","salt":"00",)"
      uR"("iterations":2000000000})";
  SetEnvironmentVariableW(L"QPG_TYPED", L"pw");
  SetEnvironmentVariableW(L"QPG_CTRL_C_AFTER_SESSION", L"1");
  const std::string screen =
      onConsole(u"qpv " + test::quoteArgument(slowEntry), test::siblingPath("quorvel-password-verifier.exe"));
  SetEnvironmentVariableW(L"QPG_CTRL_C_AFTER_SESSION", nullptr);
  SetEnvironmentVariableW(L"QPG_TYPED", nullptr);
  EXPECT_EQ(screen.rfind("status 3221225786\ninput mode restored\n", 0), 0u) << screen;
}

}  // namespace
}  // namespace e2e
