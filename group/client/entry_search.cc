// One pass of the scanner over the whole text finds the client entries and
// keeps those for the user; then each of those is decoded over its own
// bytes, once. The pass holds a few bits and the offset of each object
// open at the point it has reached, and nothing for an array.
#include "group/client/entry_search.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "group/client/json_scan.h"
#include "group/client/json_writer.h"

namespace group::client {
namespace {

using json::Token;
using json::TokenKind;

// Which of a client entry's members a member is, by its name.
enum Member : std::uint64_t { kOtherMember, kUsernameMember, kPasswordMember };

// An object open at the point the pass has reached. One word: the pass
// holds one for each object around that point, however deep.
struct OpenObject {
  std::uint64_t begin : 56;   // its '{'
  std::uint64_t nameDue : 1;  // the next string directly in it is a member's name
  std::uint64_t member : 2;   // the Member whose value comes next
  std::uint64_t hasUsername : 1;
  std::uint64_t hasPassword : 1;
  std::uint64_t forUser : 1;  // a "username" of it, in any letter case, is the user's
};
static_assert(sizeof(OpenObject) == sizeof(std::uint64_t));

// A client entry for the user: its bytes.
struct Span {
  std::size_t begin, end;
};

bool samePassword(const Password& a, const Password& b) {
  return a.Type == b.Type && a.Hash == b.Hash && a.Key == b.Key && a.Salt == b.Salt && a.Iterations == b.Iterations;
}

// The value of a string token: its bytes inside the quotes where it has no
// escape, otherwise decoded into scratch.
std::string_view valueOf(std::string_view text, const Token& token, base::Secret& scratch) {
  const std::string_view inside = text.substr(token.begin + 1, token.end - token.begin - 2);
  if (std::memchr(inside.data(), '\\', inside.size()) == nullptr) return inside;
  json::decodeString(text, token, scratch);
  return base::view(scratch);
}

// The member that a name token names. Both names have 8 letters: a name
// of fewer bytes is another, and one of 8 bytes has no escape in it, or is
// another too.
Member memberNamed(std::string_view text, const Token& token, base::Secret& scratch) {
  const std::size_t size = token.end - token.begin - 2;
  if (size < 8) return kOtherMember;
  const std::string_view name = size == 8 ? text.substr(token.begin + 1, 8) : valueOf(text, token, scratch);
  if (name == "username" || equalIgnoringAsciiCase(name, "username")) return kUsernameMember;
  if (name == "password" || equalIgnoringAsciiCase(name, "password")) return kPasswordMember;
  return kOtherMember;
}

// The client entries for the user, in the order of the text, or the
// text's syntax fault. A client entry is an object with a member named
// "username" and one named "password", each in any letter case, that is
// not inside another; it is for the user when a "username" of it is a
// string equal to the user's name.
bool entriesFor(std::string_view text, std::string_view username, std::vector<Span>& found, std::string& error) {
  json::Scanner scanner(text, json::Scanner::Values::kSequence);
  scanner.skipByteOrderMark();
  std::deque<OpenObject> open;  // a deque grows without copying what it holds
  base::Secret scratch;         // a name or a "username" with escapes, decoded
  for (;;) {
    const bool inObject = scanner.inObject();
    Token token;
    if (!scanner.next(token)) break;
    if (token.kind == TokenKind::kEnd) return true;
    if (inObject) {
      OpenObject& object = open.back();
      switch (token.kind) {
        case TokenKind::kEndObject:
          if (object.hasUsername && object.hasPassword) {
            // Whatever it holds is part of it, and no client entry.
            while (!found.empty() && found.back().begin > object.begin) found.pop_back();
            if (object.forUser) found.push_back({static_cast<std::size_t>(object.begin), token.end});
          }
          open.pop_back();
          continue;
        case TokenKind::kNameSeparator: continue;
        case TokenKind::kValueSeparator: object.nameDue = true; continue;
        case TokenKind::kString:
          if (object.nameDue) {
            object.nameDue = false;
            object.member = memberNamed(text, token, scratch);
            object.hasUsername |= object.member == kUsernameMember;
            object.hasPassword |= object.member == kPasswordMember;
            continue;
          }
          if (object.member == kUsernameMember && valueOf(text, token, scratch) == username) object.forUser = true;
          break;
        default: break;
      }
    }
    if (token.kind == TokenKind::kBeginObject) {
      OpenObject object{};
      object.begin = token.begin;
      object.nameDue = true;
      open.push_back(object);
    }
  }
  error = "json: " + json::parseError(scanner.fault(), json::Positions(text).of(scanner.fault().offset));
  return false;
}

}  // namespace

base::Result<std::optional<Entry>> findClientEntry(std::string_view text, std::string_view username) {
  std::vector<Span> entries;
  std::string syntaxFault;
  if (!entriesFor(text, username, entries, syntaxFault)) return base::Error{syntaxFault};
  // Each entry is decoded in its turn; the first that cannot be decoded or
  // differs from the first ends the search.
  json::Positions positions(text);
  std::optional<Entry> found;
  json::LineColumn first;
  std::string_view firstText;
  for (const Span& entry : entries) {
    const std::string_view entryText = text.substr(entry.begin, entry.end - entry.begin);
    if (entryText == firstText) continue;  // the same bytes decode the same
    const json::LineColumn at = positions.of(entry.begin);
    DecodedEntry decoded = decodeEntryWithin(text, entry.begin, entry.end, positions);
    if (!decoded.ok()) return base::Error{"json: the entry at " + json::words(at) + ": " + decoded.error().message};
    if (!found) {
      found = std::move(decoded.value());
      first = at;
      firstText = entryText;
    } else if (!samePassword(*decoded.value().password, *found->password)) {
      return base::Error{"json: the entries at " + json::words(first) + " and " + json::words(at) +
                         " differ; the file holds " + std::to_string(entries.size()) + " entries for " +
                         jsonString(username)};
    }
  }
  return found;
}

}  // namespace group::client
