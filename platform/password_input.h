// Passwords that do not come from the command line: typed at the terminal,
// or the lines of standard input. One implementation per platform
// (password_input_posix.cc, password_input_windows.cc); the line rule in
// between is portable and tested everywhere.
//
// "Standard input is a terminal" means: on POSIX systems isatty(0), and the
// prompt and the answer then go through that terminal: /dev/tty, opened
// read-write, when it is the process's controlling terminal, else standard
// input itself (a process without a controlling terminal, or one given
// another terminal); on Windows a console as standard input, with the
// prompt on the console's screen (CONOUT$). Standard error is never used
// for a prompt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secret.h"

namespace platform {

// The longest line, in bytes, that a password can be; the line feed and a
// carriage return before it do not count.
inline constexpr std::size_t kMaxLineLength = 65536;

// What readTyped fails with when the terminal's input ends where a line was
// to come (Ctrl+D at the start of a line on POSIX systems; on Windows a
// line that begins with Ctrl+Z).
inline constexpr std::string_view kEndOfTypedInput = "end of input at the terminal";

// Both commands ask for a password at the terminal with this prompt.
inline constexpr std::string_view kPasswordPrompt = "Password: ";

class PasswordSource {
 public:
  virtual ~PasswordSource() = default;

  // The verifier's password. At a terminal: the line typed after the prompt
  // (readTyped with that prompt alone). Else the first line of standard
  // input (readLine), of which no byte after its line feed is consumed. The
  // empty line is the empty password. Fails with "standard input is empty"
  // when no line comes at all, with readTyped's or readLine's failures, or
  // with a message that holds nothing of the password.
  virtual base::Result<base::Secret> readPassword(std::string_view prompt) = 0;

  // Whether standard input is a terminal, where passwords are typed. On
  // POSIX systems only ENOTTY and EINVAL mean it is not; another failure to
  // tell is the system's words ("isatty /dev/stdin: " and its text).
  virtual base::Result<bool> atTerminal() = 0;

  // Asks each prompt in turn at the terminal, in one session in line mode
  // with echo off and type-ahead discarded, writing the line feed that echo
  // did not show after each answer; returns an answer for each prompt
  // asked, without its line end. An empty answer ends the session there.
  // However the session ends (a signal, an exception), the terminal is back
  // as it was first; continued after a stop, the session asks again from
  // the prompt it was at. On Windows an interrupt puts the console back and
  // ends the process. Fails, returning no answer, with kEndOfTypedInput
  // when the input ends before a line; with the system's words when a
  // prompt cannot be written or the terminal cannot be put back (POSIX:
  // after a second try without draining, and with "; echo may still be off
  // (stty echo turns it back on)"); or with the read's failures. POSIX
  // messages name the device used, /dev/stdin for a terminal that is not
  // the controlling one.
  virtual base::Result<std::vector<base::Secret>> readTyped(std::span<const std::string_view> prompts) = 0;

  // The next line of standard input, or none at its end: a line feed ends a
  // line, a carriage return right before it is dropped, and a last line
  // without a line feed counts. Fails with "line N is longer than 65536
  // bytes" (N counting the lines from 1) once that much is known, with
  // checkLineEncoding's failures, or with "read /dev/stdin: " or "seek
  // /dev/stdin: " and the system's text; a line that could not be given
  // back its read-ahead is not returned. A non-blocking standard input is
  // waited for.
  virtual base::Result<std::optional<base::Secret>> readLine() = 0;

  // Where standard input stands now when it is a file that can seek (after
  // readLine, right after the line), none otherwise: for putting back lines
  // that were read ahead and not used.
  virtual std::optional<std::uint64_t> inputPosition() { return std::nullopt; }
  // Moves such a standard input to a position that inputPosition gave; a
  // failure goes unreported, as the input is left where it was.
  virtual void moveInputTo(std::uint64_t) {}
};

// Reads at most buffer.size() bytes into the start of the buffer: how many
// came, 0 at the end of the input, or the system's error.
using ChunkReader = std::function<base::Result<std::size_t>(std::span<char>)>;

// One line as the portable reader takes it from a ChunkReader.
struct Line {
  base::Secret text;         // without its line feed and a carriage return before it
  std::size_t readPast = 0;  // bytes read after the line feed, for a file's reader to seek back over
};

// The number of the line typed at a terminal or console, which the
// messages below call "the typed password": it has no file and no line
// number.
inline constexpr std::size_t kTypedLine = 0;

// "line N is longer than 65536 bytes", for the line numbered `number`;
// "the typed password is longer than 65536 bytes" for kTypedLine.
base::Error lineTooLong(std::size_t number);

// Refuses a line that shows the input is not UTF-8 text: line 1 beginning
// with a byte order mark ("line 1 begins with a byte order mark (EF BB BF):
// save the file as UTF-8 without it", the mark's bytes as found), and a line
// holding a NUL byte, which UTF-16 has in every ASCII character ("line N
// holds a NUL byte (a UTF-16 file? save it as UTF-8)"). Every reader of a
// password line applies it, at a terminal too, where the texts speak of the
// typed password: "the typed password begins with the bytes of a byte order
// mark (FF FE): type it without them" and "the typed password holds a NUL
// byte, which a password cannot hold".
base::Status checkLineEncoding(std::string_view line, std::size_t number);

// The line of what read delivers that is numbered `number` (for the
// message), as readLine describes it; none when read delivers nothing at
// all. Asks for at most kMaxLineLength + 2 bytes of the line, so a longer
// line is refused without reading further, and never asks for more bytes
// once a line feed came. Every buffer that held bytes of the input is a
// Secret.
base::Result<std::optional<Line>> readLineFrom(const ChunkReader& read, std::size_t number);

// The first line of what read delivers, as readLine describes it; fails
// with `ifNothing` when read delivers nothing at all.
base::Result<base::Secret> readFirstLine(const ChunkReader& read,
                                         std::string_view ifNothing = "standard input is empty");

// As readFirstLine for the line typed at a terminal (kTypedLine), failing
// with kEndOfTypedInput when nothing comes.
base::Result<base::Secret> readTypedLine(const ChunkReader& read);

// Moves the input back by the given number of bytes, or fails with the
// system's error.
using SeekBack = std::function<base::Status(std::size_t)>;

// As readLineFrom for the line after the `linesRead` lines so far, which it
// counts on when one comes, with the bytes read past the line given back
// through seekBack: a read that lost its place fails, since the next line
// would begin somewhere else, so the line is not returned.
base::Result<std::optional<base::Secret>> readLineGivingBack(const ChunkReader& read, std::size_t& linesRead,
                                                             const SeekBack& seekBack);

class NativePasswordSource final : public PasswordSource {
 public:
  base::Result<base::Secret> readPassword(std::string_view prompt) override;
  base::Result<bool> atTerminal() override;
  base::Result<std::vector<base::Secret>> readTyped(std::span<const std::string_view> prompts) override;
  base::Result<std::optional<base::Secret>> readLine() override;
  std::optional<std::uint64_t> inputPosition() override;
  void moveInputTo(std::uint64_t position) override;

 private:
  std::size_t lines_ = 0;  // read so far by readLine
};

}  // namespace platform
