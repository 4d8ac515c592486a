#include "group/client/entry_search.h"

#include <vector>

#include "group/client/json_scan.h"

namespace group::client {
namespace {

using json::Token;
using json::TokenKind;

// An open container and, in an object, what is known of its members.
struct Level {
  bool object = false;
  std::size_t begin = 0;
  bool nameDue = false;  // the next string is a member's name
  enum class Member { kOther, kUsername, kPassword } member = Member::kOther;
  bool forUser = false;  // a string "username" equal to the user's
  bool hasPassword = false;
};

struct Candidate {
  std::size_t begin, end;
};

bool samePassword(const Password& a, const Password& b) {
  return a.Type == b.Type && a.Hash == b.Hash && a.Key == b.Key && a.Salt == b.Salt && a.Iterations == b.Iterations;
}

// Every object that looks like a client entry for the user, or the text's
// syntax fault.
bool candidatesIn(std::string_view text, std::string_view username, std::vector<Candidate>& found, std::string& error) {
  json::Scanner scanner(text, json::Scanner::Values::kSequence);
  scanner.skipByteOrderMark();
  std::vector<Level> open;
  base::Secret value;  // a name or a "username", decoded
  for (Token token; scanner.next(token);) {
    Level* level = open.empty() ? nullptr : &open.back();
    const bool isValue = level != nullptr && level->object && !level->nameDue &&
                         token.kind != TokenKind::kNameSeparator && token.kind != TokenKind::kValueSeparator &&
                         token.kind != TokenKind::kEndObject;
    if (isValue) {
      level->hasPassword |= level->member == Level::Member::kPassword;
      if (level->member == Level::Member::kUsername && token.kind == TokenKind::kString) {
        json::decodeString(text, token, value);
        level->forUser |= base::view(value) == username;
      }
    }
    switch (token.kind) {
      case TokenKind::kEnd: return true;
      case TokenKind::kBeginObject:
      case TokenKind::kBeginArray: {
        Level inner;
        inner.object = token.kind == TokenKind::kBeginObject;
        inner.begin = token.begin;
        inner.nameDue = inner.object;
        open.push_back(inner);
        break;
      }
      case TokenKind::kEndObject:
        if (level->forUser && level->hasPassword) found.push_back({level->begin, token.end});
        open.pop_back();
        break;
      case TokenKind::kEndArray: open.pop_back(); break;
      case TokenKind::kValueSeparator:
        if (level->object) level->nameDue = true;
        break;
      case TokenKind::kString:
        if (level != nullptr && level->object && level->nameDue) {
          json::decodeString(text, token, value);
          const std::string_view name = base::view(value);
          level->member = name == "username"   ? Level::Member::kUsername
                          : name == "password" ? Level::Member::kPassword
                                               : Level::Member::kOther;
          level->nameDue = false;
        }
        break;
      default: break;
    }
  }
  error = "json: parse error at " + json::lineAndColumn(text, scanner.fault().offset) + ": " +
          json::faultWords(scanner.fault());
  return false;
}

}  // namespace

EntrySearch findClientEntry(std::string_view text, std::string_view username) {
  EntrySearch search;
  std::vector<Candidate> candidates;
  if (!candidatesIn(text, username, candidates, search.error)) {
    search.outcome = EntrySearch::Outcome::kFaulty;
    return search;
  }
  std::vector<std::size_t> differing;  // where each different entry begins
  for (const Candidate& candidate : candidates) {
    base::Result<Entry> decoded = decodeEntry(text.substr(candidate.begin, candidate.end - candidate.begin));
    if (!decoded.ok()) {
      search.outcome = EntrySearch::Outcome::kFaulty;
      search.error =
          "json: the entry at " + json::lineAndColumn(text, candidate.begin) + ": " + decoded.error().message;
      return search;
    }
    if (differing.empty()) {
      search.entry = std::move(decoded.value());
      differing.push_back(candidate.begin);
    } else if (!samePassword(*decoded.value().password, *search.entry.password)) {
      differing.push_back(candidate.begin);
    }
  }
  if (differing.empty()) return search;
  if (differing.size() == 1) {
    search.outcome = EntrySearch::Outcome::kFound;
    return search;
  }
  search.outcome = EntrySearch::Outcome::kFaulty;
  search.error = "json: the entries at ";
  for (std::size_t i = 0; i < differing.size(); ++i) {
    if (i > 0) search.error += i + 1 == differing.size() ? " and " : ", ";
    search.error += json::lineAndColumn(text, differing[i]);
  }
  search.error += " differ";
  return search;
}

}  // namespace group::client
