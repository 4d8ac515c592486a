// One pass of the scanner over the whole text finds the client entries and
// keeps those for the user; then each of those is decoded over its own
// bytes, once, passing over the large objects in it that the pass has
// found to need no reading again. The pass holds a few bits and the offset
// of each object open at the point it has reached, and nothing for an
// array.
#include "group/client/entry_search.h"

#include <algorithm>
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
  std::uint64_t forUser : 1;          // a "username" of it, in any letter case, is the user's
  std::uint64_t mayHoldTooLarge : 1;  // a number in it may be too large for a double
};
static_assert(sizeof(OpenObject) == sizeof(std::uint64_t));

// The smallest object worth passing over unread when an entry is decoded.
constexpr std::size_t kPassable = 1024;

// What the pass found, all in the order of the text: the client entries for
// the user, and objects of at least kPassable bytes in which no number may
// be too large and that an entry's reader may meet, with how deep each
// stands. Of the latter it keeps only those less than three levels inside
// any other it keeps, such as the values of an entry's members and of its
// password object's: memory in proportion to the text over kPassable.
struct Found {
  std::vector<TextSpan> entries;
  std::vector<TextSpan> passable;
  std::vector<std::size_t> passableDepth;

  void addPassable(const TextSpan& object, std::size_t depth) {
    std::size_t inside = passable.size();
    while (inside > 0 && passable[inside - 1].begin > object.begin) --inside;
    std::size_t kept = inside;
    for (std::size_t i = inside; i < passable.size(); ++i) {
      if (passableDepth[i] > depth + 2) continue;
      passable[kept] = passable[i];
      passableDepth[kept++] = passableDepth[i];
    }
    passable.resize(kept);
    passableDepth.resize(kept);
    passable.insert(passable.begin() + static_cast<std::ptrdiff_t>(inside), object);  // before those it holds
    passableDepth.insert(passableDepth.begin() + static_cast<std::ptrdiff_t>(inside), depth);
  }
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
bool entriesFor(std::string_view text, std::string_view username, Found& found, std::string& error) {
  json::Scanner scanner(text, json::Scanner::Values::kSequence);
  scanner.skipByteOrderMark();
  std::deque<OpenObject> open;  // a deque grows without copying what it holds
  base::Secret scratch;         // a name or a "username" with escapes, decoded
  for (;;) {
    const bool inObject = scanner.inObject();
    Token token;
    if (!scanner.next(token)) break;
    if (token.kind == TokenKind::kEnd) return true;
    if (token.kind == TokenKind::kNumber && !open.empty() &&
        mayBeTooLargeForDouble(text.substr(token.begin, token.end - token.begin))) {
      open.back().mayHoldTooLarge = true;
    }
    if (inObject) {
      OpenObject& object = open.back();
      switch (token.kind) {
        case TokenKind::kEndObject: {
          const TextSpan bytes{static_cast<std::size_t>(object.begin), token.end};
          if (object.hasUsername && object.hasPassword) {
            // Whatever it holds is part of it, and no client entry.
            while (!found.entries.empty() && found.entries.back().begin > bytes.begin) found.entries.pop_back();
            if (object.forUser) found.entries.push_back(bytes);
          }
          const bool mayHoldTooLarge = object.mayHoldTooLarge;
          open.pop_back();
          if (mayHoldTooLarge && !open.empty()) open.back().mayHoldTooLarge = true;
          // An entry's reader passes over the values of its members, and of
          // its password object's: an object inside one that has shown a
          // member of an entry, or inside such an object's value.
          const auto entryLike = [](const OpenObject& o) { return o.hasUsername || o.hasPassword; };
          const bool inEntryLike =
              (!open.empty() && entryLike(open.back())) || (open.size() > 1 && entryLike(open[open.size() - 2]));
          if (!mayHoldTooLarge && inEntryLike && bytes.end - bytes.begin >= kPassable) {
            found.addPassable(bytes, scanner.depth() + 1);
          }
          continue;
        }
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
  Found all;
  std::string syntaxFault;
  if (!entriesFor(text, username, all, syntaxFault)) return base::Error{syntaxFault};
  const std::vector<TextSpan>& entries = all.entries;
  // Each entry is decoded in its turn; the first that cannot be decoded or
  // differs from the first ends the search.
  json::Positions positions(text);
  std::optional<Entry> found;
  json::LineColumn first;
  std::string_view firstText;
  for (const TextSpan& entry : entries) {
    const std::string_view entryText = text.substr(entry.begin, entry.end - entry.begin);
    if (entryText == firstText) continue;  // the same bytes decode the same
    const json::LineColumn at = positions.of(entry.begin);
    // The objects inside the entry that may be passed over.
    const auto inside = std::upper_bound(all.passable.begin(), all.passable.end(), entry.begin,
                                         [](std::size_t at, const TextSpan& object) { return at < object.begin; });
    const auto after = std::lower_bound(inside, all.passable.end(), entry.end,
                                        [](const TextSpan& object, std::size_t at) { return object.begin < at; });
    DecodedEntry decoded =
        decodeEntryWithin(text, entry.begin, entry.end, positions, std::span<const TextSpan>(inside, after));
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
