/*
 * Builds the bridge commands that read and change the spin journal. Each handler decodes its
 * arguments into small record types, whose decode_record() overloads enforce the limits, then
 * calls on the Journal and turns the outcome into a Reply. A bad argument shows up in one of two
 * ways: a DecodeError thrown while decoding, or a failure reply from invalid() for rules checked
 * afterwards. The handlers share the one Journal pointer given to commands(); it is not owned here
 * and must outlive the returned list.
 */
#include "journal/commands.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "analytics/stats.hpp"
#include "bias_detector/bias_detector.hpp"
#include "bias_detector/evidence.hpp"
#include "bias_detector/rank_tables.hpp"
#include "common/numeric.hpp"
#include "journal/ranking.hpp"

namespace quillet::journal {

// Arguments with rules of their own, decoded like every other argument.
struct TableName {
  // Kept exactly as sent: name_text() refuses blank names but does not trim the others.
  std::string value;
};
// Follows the same name rules as a table; the separate type selects its own decoder and keeps the
// two from being mixed up.
struct SessionName {
  std::string value;
};
// One of four fixed words, matched exactly.
struct SourceName {
  std::string value;
};
struct ResultName {
  std::string value;
};
// Between 0 and 36 once decoded.
struct Number {
  std::uint8_t value = 0;
};
// Between 0 and 2^53 once decoded; negative times cannot occur.
struct Millis {
  std::int64_t value = 0;
};
// Carries both forms of the choice: the enum drives the query, the text is echoed in the reply.
struct WindowName {
  Window value = Window::All;
  std::string name;
};
struct ImportSpins {
  std::vector<std::uint8_t> values;
};
// Compact JSON text of an object, ready to be stored as a string.
struct Summary {
  std::string json;
};

namespace {

using bridge::DecodeError;

// Counted in bytes of UTF-8, not characters: a name of 100 "é" already fills it.
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxSummaryBytes = 65536;
// Times are whole milliseconds a double holds exactly.
constexpr std::int64_t kMaxMillis = std::int64_t{1} << 53;

std::string name_text(const InputJson& v) {
  std::string text = bridge::decode_text(v);
  // True for an empty string too, as nothing outside the four blank characters is found in either
  // case.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    throw DecodeError("invalid value: an empty name, expected a name");
  if (text.size() > kMaxNameBytes)
    throw DecodeError("invalid value: a name of " + std::to_string(text.size()) +
                      " bytes, expected at most " + std::to_string(kMaxNameBytes));
  return text;
}

// Returns the matching word or throws. The comparison is byte for byte, so case and accents must
// agree with the list.
std::string one_of(const InputJson& v, std::initializer_list<const char*> allowed) {
  std::string text = bridge::decode_text(v);
  std::string list;
  for (const char* a : allowed) {
    if (text == a) return text;
    // The list for the message grows during the search and is complete only when nothing matched,
    // which is the only time it is used.
    list += list.empty() ? "" : ", ";
    list += '"' + std::string(a) + '"';
  }
  // The value is arbitrary input, and dump() throws by default on invalid UTF-8; the replace
  // handler substitutes those bytes so the DecodeError still gets out.
  throw DecodeError(
      "invalid value: " + v.dump(-1, ' ', false, InputJson::error_handler_t::replace) +
      ", expected one of " + list);
}

std::uint8_t spin_number(const InputJson& v) {
  const std::uint64_t n = bridge::decode_unsigned(v);
  // Tested at full width, before narrowing: 256 cast to a byte first would pass as 0.
  if (n > 36)
    throw DecodeError("invalid value: integer `" + std::to_string(n) + "`, expected 0 to 36");
  return static_cast<std::uint8_t>(n);
}

}  // namespace

// Overloads cannot differ by return type alone, so the tag parameter tells these decoders apart.
// They sit outside the unnamed namespace, beside their types, where argument-dependent lookup can
// find them.
TableName decode_record(const InputJson& v, bridge::RecordTag<TableName>) { return {name_text(v)}; }
SessionName decode_record(const InputJson& v, bridge::RecordTag<SessionName>) {
  return {name_text(v)};
}
SourceName decode_record(const InputJson& v, bridge::RecordTag<SourceName>) {
  return {one_of(v, {"clic", "clavier", "écran", "import"})};
}
ResultName decode_record(const InputJson& v, bridge::RecordTag<ResultName>) {
  return {one_of(v, {"gagné", "perdu", "non joué"})};
}
Number decode_record(const InputJson& v, bridge::RecordTag<Number>) { return {spin_number(v)}; }
Millis decode_record(const InputJson& v, bridge::RecordTag<Millis>) {
  const std::uint64_t ms = bridge::decode_unsigned(v);
  // The bound lies far below the signed 64-bit maximum, so the cast after it keeps the value.
  if (ms > static_cast<std::uint64_t>(kMaxMillis))
    throw DecodeError("invalid value: integer `" + std::to_string(ms) +
                      "`, expected a time in milliseconds up to " + std::to_string(kMaxMillis));
  return {static_cast<std::int64_t>(ms)};
}
WindowName decode_record(const InputJson& v, bridge::RecordTag<WindowName>) {
  const std::string name = one_of(v, {"session", "last", "since", "all"});
  // The last branch relies on one_of() having admitted only these four names; a fifth name added
  // there without a branch here would silently become Window::All.
  const Window w = name == "session" ? Window::Session
                   : name == "last"  ? Window::Last
                   : name == "since" ? Window::Since
                                     : Window::All;
  return {w, name};
}
ImportSpins decode_record(const InputJson& v, bridge::RecordTag<ImportSpins>) {
  if (!v.is_array()) throw DecodeError("invalid type: expected a sequence");
  // Checked before reserving or decoding, so an oversized array is refused without work on its
  // items.
  if (v.size() > kMaxImportSpins)
    throw DecodeError("too many spins: " + std::to_string(v.size()) + ", the limit is " +
                      std::to_string(kMaxImportSpins));
  ImportSpins out;
  out.values.reserve(v.size());
  // One bad item throws and rejects the whole array, so an import never starts with part of its
  // spins.
  for (const auto& item : v) out.values.push_back(spin_number(item));
  return out;
}
Summary decode_record(const InputJson& v, bridge::RecordTag<Summary>) {
  if (!v.is_object()) throw DecodeError("invalid type: expected a map");
  // The size limit applies to this compact form, so spaces and line breaks between the sender's
  // tokens do not count towards it.
  std::string text = v.dump(-1, ' ', false, InputJson::error_handler_t::replace);
  if (text.size() > kMaxSummaryBytes)
    throw DecodeError("invalid value: a summary of " + std::to_string(text.size()) +
                      " bytes, expected at most " + std::to_string(kMaxSummaryBytes));
  return {std::move(text)};
}

namespace {

using bridge::Args;
using bridge::Reply;

// For rules tested after decoding, where the handler returns a reply instead of throwing. A `last`
// of 0 reads: invalid args `last` for command `journal_evidence`: 0 is outside the limits, and so
// on.
Reply invalid(const Args& args, std::string_view key, const std::string& reason) {
  return Reply::failure("invalid args `" + std::string(key) + "` for command `" +
                        std::string(args.command()) + "`: " + reason);
}

// Wall-clock time in the same unit as Millis. It can jump when the system clock is adjusted, so it
// suits timestamps, not measuring durations.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An absent value becomes an explicit null, so the key is present in the reply either way.
Json optional_number(const std::optional<double>& v) { return v ? json_number(*v) : Json(nullptr); }

template <class T>
Json optional_value(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json summary_json(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  // Stored text that does not parse comes back as a discarded value and is reported as null, so
  // one unreadable summary does not fail the whole session listing.
  Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  return parsed.is_discarded() ? Json(nullptr) : parsed;
}

// Shape of one spin in the journal_read reply; stake, net and result are null while the spin holds
// no value for them.
Json spin_json(const Spin& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["table"] = s.table;
  j["sequence"] = s.sequence;
  j["number"] = s.number;
  j["enteredAt"] = s.entered_at;
  j["source"] = s.source;
  j["session"] = s.session;
  j["stake"] = optional_number(s.stake);
  j["net"] = optional_number(s.net);
  j["result"] = optional_value(s.result);
  j["withdrawn"] = s.withdrawn;
  return j;
}

// Falls back to kDefaultTable when the argument is absent, so callers with a single table need not
// name it.
std::string table_arg(const Args& args) {
  return args.optional<TableName>("table", {std::string(kDefaultTable)}).value;
}

// A command that needs the journal.
template <class F>
bridge::Command command(const char* name, Journal* journal, F body) {
  // The null test runs on each call, not when the list is built: without a journal the commands
  // still exist and answer kUnavailable. Past this point a handler can take its Journal reference
  // for granted.
  return {name, [journal, body](const Args& args) {
            if (journal == nullptr) return Reply::failure(std::string(kUnavailable));
            return body(*journal, args);
          }};
}

Reply status_reply(Journal& j) {
  Json out = Json::object();
  // The path is rendered as UTF-8 on every platform; the cast copies the bytes into std::string,
  // since u8string() yields char8_t text from C++20 on.
  out["path"] = std::string(reinterpret_cast<const char*>(j.path().u8string().c_str()));
  out["mode"] = to_string(j.mode());
  out["notices"] = j.notices();
  out["schemaVersion"] = j.schema_version();
  const auto spins = j.spin_total();
  const auto tables = j.table_total();
  // A count that fails is shown as 0, so the status, with its mode and notices, is still delivered
  // when the tables cannot be read.
  out["spins"] = spins.ok() ? spins.value() : 0;
  out["tables"] = tables.ok() ? tables.value() : 0;
  return Reply::success(std::move(out));
}

// The rest of a window's arguments into `q`; the reply to give when one is
// out of its limits.
std::optional<Reply> window_args(const Args& args, const WindowName& window, WindowQuery& q) {
  // Only the argument belonging to the chosen window is read; the others are ignored even if
  // present. A missing one throws from required(), while a `last` out of range comes back as a
  // reply the caller must return.
  q.window = window.value;
  switch (q.window) {
    case Window::Session:
      q.session = args.required<SessionName>("session").value;
      break;
    case Window::Last:
      q.last = args.required<std::uint64_t>("last");
      if (q.last < 1 || q.last > kMaxImportSpins)
        return invalid(args, "last",
                       std::to_string(q.last) + " is outside the limits 1 to " +
                           std::to_string(kMaxImportSpins));
      break;
    case Window::Since:
      q.since = args.required<Millis>("since").value;
      break;
    case Window::All:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::vector<bridge::Command> commands(Journal* journal) {
  std::vector<bridge::Command> list;
  list.push_back(
      command("journal_status", journal, [](Journal& j, const Args&) { return status_reply(j); }));

  list.push_back(command("journal_append", journal, [](Journal& j, const Args& args) {
    // All arguments are decoded before append() runs, so a bad one leaves the journal untouched.
    NewSpin spin;
    spin.table = table_arg(args);
    spin.number = args.required<Number>("number").value;
    spin.source = args.required<SourceName>("source").value;
    spin.entered_at = args.required<Millis>("enteredAt").value;
    spin.session = args.required<SessionName>("session").value;
    const auto appended = j.append(spin);
    if (!appended.ok()) return Reply::failure(appended.error());
    Json out = Json::object();
    out["id"] = appended.value().id;
    out["sequence"] = appended.value().sequence;
    return Reply::success(std::move(out));
  }));

  list.push_back(command("journal_book", journal, [](Journal& j, const Args& args) {
    const auto id = args.required<std::uint64_t>("id");
    const double stake = args.required<double>("stake");
    const double net = args.required<double>("net");
    const auto result = args.required<ResultName>("result").value;
    // Only finiteness is tested here; a negative net, a loss, goes through to book().
    if (!std::isfinite(stake)) return invalid(args, "stake", "expected a finite number");
    if (!std::isfinite(net)) return invalid(args, "net", "expected a finite number");
    const Status booked = j.book(static_cast<std::int64_t>(id), stake, net, result);
    if (!booked.ok()) return Reply::failure(booked.error());
    return Reply::success(Json{{"id", id}});
  }));

  list.push_back(command("journal_withdraw", journal, [](Journal& j, const Args& args) {
    const auto id = args.required<std::uint64_t>("id");
    // The withdrawal time comes from this machine's clock, unlike the entry time, which the caller
    // supplies.
    const Status withdrawn = j.withdraw(static_cast<std::int64_t>(id), now_ms());
    if (!withdrawn.ok()) return Reply::failure(withdrawn.error());
    return Reply::success(Json{{"id", id}});
  }));

  list.push_back(command("journal_read", journal, [](Journal& j, const Args& args) {
    ReadQuery q;
    q.table = table_arg(args);
    // Leaving it out asks for the maximum; an explicit 0 is refused rather than read as no limit.
    const auto newest = args.optional<std::uint64_t>("newest", kMaxReadSpins);
    if (newest < 1 || newest > kMaxReadSpins)
      return invalid(
          args, "newest",
          std::to_string(newest) + " is outside the limits 1 to " + std::to_string(kMaxReadSpins));
    q.newest = static_cast<std::size_t>(newest);
    // 0 and an absent argument both leave the bound unset. Larger values are capped at 2^53, which
    // keeps the conversion to a signed integer in range.
    if (auto from = args.optional<std::uint64_t>("fromSequence", 0); from > 0)
      q.from_sequence = static_cast<std::int64_t>(std::min<std::uint64_t>(from, kMaxMillis));
    if (auto to = args.optional<std::uint64_t>("toSequence", 0); to > 0)
      q.to_sequence = static_cast<std::int64_t>(std::min<std::uint64_t>(to, kMaxMillis));
    // Read first as plain text because SessionName refuses an empty string, which here means no
    // session filter. A non-empty value is then decoded again under the name rules, so one made of
    // spaces is still an error.
    if (args.optional<std::string>("session", "").size() > 0)
      q.session = args.required<SessionName>("session").value;
    q.include_withdrawn = args.optional<bool>("includeWithdrawn", false);
    const auto spins = j.read(q);
    if (!spins.ok()) return Reply::failure(spins.error());
    Json list_json = Json::array();
    for (const Spin& s : spins.value()) list_json.push_back(spin_json(s));
    Json out = Json::object();
    out["spins"] = std::move(list_json);
    return Reply::success(std::move(out));
  }));

  list.push_back(command("journal_evidence", journal, [](Journal& j, const Args& args) {
    WindowQuery q;
    q.table = table_arg(args);
    const WindowName window = args.required<WindowName>("window");
    if (auto bad = window_args(args, window, q)) return *bad;
    // A single read feeds everything below, so the counts, evidence, bias analysis and heatmap all
    // describe the same spins.
    const auto counts = j.window_counts(q);
    if (!counts.ok()) return Reply::failure(counts.error());
    const WindowCounts& c = counts.value();
    Json out = Json::object();
    out["table"] = q.table;
    out["window"] = window.name;
    out["spins"] = c.spins;
    out["counts"] = c.numbers;
    out["evidence"] = bias_detector::to_json(bias_detector::bias_evidence(c.numbers, c.spins));
    out["bias"] =
        bias_detector::to_json(bias_detector::BiasDetector{}.full_analysis(c.numbers, c.spins));
    out["heatmap"] =
        analytics::to_json(analytics::distance_heatmap_from_counts(c.distances, c.spins));
    return Reply::success(std::move(out));
  }));

  list.push_back(command("journal_rank_tables", journal, [](Journal& j, const Args& args) {
    // No table is set in this query: the ranking runs across tables, and the window arguments
    // alone are taken from the request.
    WindowQuery q;
    const WindowName window = args.required<WindowName>("window");
    if (auto bad = window_args(args, window, q)) return *bad;
    const double alpha = args.optional<double>("alpha", bias_detector::kRankDefaultAlpha);
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(alpha >= bias_detector::kRankMinimumAlpha && alpha <= bias_detector::kRankMaximumAlpha))
      return invalid(args, "alpha", format_shortest(alpha) + " is outside the limits 0.001 to 0.2");
    const auto ranked = rank_journal_tables(j, q, alpha);
    if (!ranked.ok()) return Reply::failure(ranked.error());
    Json out = to_json(ranked.value());
    out["window"] = window.name;
    return Reply::success(std::move(out));
  }));

  list.push_back(command("journal_import", journal, [](Journal& j, const Args& args) {
    const std::string table = table_arg(args);
    const std::string session = args.required<SessionName>("session").value;
    const ImportSpins spins = args.required<ImportSpins>("spins");
    const std::int64_t at = args.required<Millis>("enteredAt").value;
    // The whole batch shares one table, one session and one entry time; only the numbers differ
    // from spin to spin.
    const auto imported = j.import(table, session, spins.values, at);
    if (!imported.ok()) return Reply::failure(imported.error());
    return Reply::success(Json{{"imported", imported.value()}});
  }));

  list.push_back(command("journal_export", journal, [](Journal& j, const Args& args) {
    std::optional<std::string> table;
    // An empty or absent table leaves the optional unset, and export_csv() receives no table name;
    // anything else must pass the name rules.
    if (args.optional<std::string>("table", "").size() > 0)
      table = args.required<TableName>("table").value;
    const auto exported = j.export_csv(table, now_ms());
    if (!exported.ok()) return Reply::failure(exported.error());
    Json out = Json::object();
    out["path"] =
        std::string(reinterpret_cast<const char*>(exported.value().path.u8string().c_str()));
    out["rows"] = exported.value().rows;
    return Reply::success(std::move(out));
  }));

  list.push_back(command("journal_tables", journal, [](Journal& j, const Args&) {
    const auto tables = j.tables();
    if (!tables.ok()) return Reply::failure(tables.error());
    Json rows = Json::array();
    for (const TableInfo& t : tables.value()) {
      Json r = Json::object();
      r["name"] = t.name;
      r["spins"] = t.spins;
      r["withdrawn"] = t.withdrawn;
      // Null when the table has no such time to report.
      r["firstAt"] = optional_value(t.first_at);
      r["lastAt"] = optional_value(t.last_at);
      rows.push_back(std::move(r));
    }
    Json out = Json::object();
    out["tables"] = std::move(rows);
    return Reply::success(std::move(out));
  }));

  list.push_back(command("journal_rename_table", journal, [](Journal& j, const Args& args) {
    const std::string from = args.required<TableName>("from").value;
    const std::string to = args.required<TableName>("to").value;
    const Status renamed = j.rename_table(from, to);
    if (!renamed.ok()) return Reply::failure(renamed.error());
    return Reply::success(Json{{"name", to}});
  }));

  list.push_back(command("journal_delete_table", journal, [](Journal& j, const Args& args) {
    const std::string name = args.required<TableName>("name").value;
    // Taken as plain text, without the name rules, and not compared here: delete_table() gets both
    // strings and decides.
    const std::string confirm = args.required<std::string>("confirm");
    const auto deleted = j.delete_table(name, confirm);
    if (!deleted.ok()) return Reply::failure(deleted.error());
    return Reply::success(Json{{"deleted", deleted.value()}});
  }));

  list.push_back(command("journal_session_close", journal, [](Journal& j, const Args& args) {
    const std::string session = args.required<SessionName>("session").value;
    const std::int64_t ended = args.required<Millis>("endedAt").value;
    const Summary summary = args.required<Summary>("summary");
    // The summary goes in as compact text and comes back as an object through summary_json() in
    // journal_sessions.
    const Status closed = j.close_session(session, ended, summary.json);
    if (!closed.ok()) return Reply::failure(closed.error());
    return Reply::success(Json{{"session", session}});
  }));

  list.push_back(command("journal_sessions", journal, [](Journal& j, const Args& args) {
    std::optional<std::string> table;
    // Same convention as in journal_export: an empty string counts as no table given.
    if (args.optional<std::string>("table", "").size() > 0)
      table = args.required<TableName>("table").value;
    const auto sessions = j.sessions(table);
    if (!sessions.ok()) return Reply::failure(sessions.error());
    Json rows = Json::array();
    for (const SessionInfo& s : sessions.value()) {
      Json r = Json::object();
      r["session"] = s.session;
      r["table"] = s.table;
      r["startedAt"] = s.started_at;
      r["endedAt"] = optional_value(s.ended_at);
      r["spins"] = s.spins;
      r["summary"] = summary_json(s.summary);
      rows.push_back(std::move(r));
    }
    Json out = Json::object();
    out["sessions"] = std::move(rows);
    return Reply::success(std::move(out));
  }));
  return list;
}

}  // namespace quillet::journal
