// Mapping files: writing the value cells as CSV and reading them back.
#include "MappingFile.h"

#include <array>
#include <optional>

#include "CellText.h"
#include "MyFunc.h"
#include "TextCodec.h"

namespace mappingfile {
namespace {

constexpr std::u16string_view kKindField = u"種別";
constexpr std::u16string_view kColourKind = u"線色";
constexpr std::u16string_view kLineTypeKind = u"線種";
constexpr std::u16string_view kHeader = u"種別,SXF-No,値";
// User text quoted in a message is cut to this many units.
constexpr std::size_t kQuotedLength = 20;

std::u16string_view KindName(Table table) {
  return table == Table::Colour ? kColourKind : kLineTypeKind;
}

int RowCount(Table table) { return table == Table::Colour ? kColourRows : kLineTypeRows; }

bool NeedsQuotes(std::u16string_view field) {
  return field.find_first_of(u",\"\r\n") != std::u16string_view::npos;
}

void AppendField(std::string& out, std::u16string_view field) {
  if (!NeedsQuotes(field)) {
    textcodec::AppendUtf8(out, field);
    return;
  }
  out += '"';
  for (std::size_t at = 0;;) {
    const std::size_t quote = field.find(u'"', at);
    textcodec::AppendUtf8(out, field.substr(at, quote - at));
    if (quote == std::u16string_view::npos) break;
    out += "\"\"";
    at = quote + 1;
  }
  out += '"';
}

void AppendRows(std::string& out, Table table, std::span<const std::u16string> values) {
  int row = 0;
  for (const std::u16string& value : values) {
    textcodec::AppendUtf8(out, KindName(table));
    out += ',';
    textcodec::AppendUtf8(out, IStr(++row));
    out += ',';
    AppendField(out, value);
    out += "\r\n";
  }
}

bool IsBlankUnit(char16_t c) { return c == u' ' || c == u'\u3000' || c == u'\t'; }

std::u16string_view Trimmed(std::u16string_view s) {
  while (!s.empty() && IsBlankUnit(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankUnit(s.back())) s.remove_suffix(1);
  return s;
}

// Text from the file as a message shows it: cut, without line breaks.
std::u16string Cut(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text.substr(0, kQuotedLength)) out += c < 0x20 ? u' ' : c;
  if (text.size() > kQuotedLength) out += u'…';
  return out;
}

std::u16string Quoted(std::u16string_view text) { return u"「" + Cut(text) + u"」"; }

// One record of the file: the line it starts on and its first three
// fields (the rest are counted, not kept).
struct Record {
  int line = 0;
  std::array<std::u16string, 3> fields;
  std::size_t field_count = 0;
};

bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

// Cuts records out of the decoded text as CSV does: fields separated by
// commas, a record ended by CR LF, CR or LF; a field in quotes may hold
// commas, doubled quotes and line breaks.
class RecordReader {
 public:
  explicit RecordReader(std::u16string_view text) : text_(text) {}

  // The line of a broken quote.
  int ErrorLine() const { return error_line_; }

  // The next record; false at the end, and with error set on a broken
  // quote.
  bool Next(Record& record, std::u16string& error) {
    if (at_ >= text_.size()) return false;
    record.line = line_;
    record.field_count = 0;
    for (std::u16string& f : record.fields) f.clear();
    for (;;) {
      std::u16string* field =
          record.field_count < record.fields.size() ? &record.fields[record.field_count] : nullptr;
      ++record.field_count;
      if (at_ < text_.size() && text_[at_] == u'"') {
        if (!QuotedField(field, record.line, error)) return false;
      } else {
        const std::size_t end = text_.find_first_of(u",\r\n", at_);
        const std::size_t stop = end == std::u16string_view::npos ? text_.size() : end;
        if (field != nullptr) field->assign(text_.substr(at_, stop - at_));
        at_ = stop;
      }
      if (at_ >= text_.size()) return true;
      if (text_[at_] == u',') {
        ++at_;
        continue;
      }
      SkipBreak();
      return true;
    }
  }

 private:
  void SkipBreak() {
    at_ += text_[at_] == u'\r' && at_ + 1 < text_.size() && text_[at_ + 1] == u'\n' ? 2 : 1;
    ++line_;
  }

  bool QuotedField(std::u16string* field, int record_line, std::u16string& error) {
    ++at_;  // the opening quote
    for (;;) {
      if (at_ >= text_.size()) {
        error_line_ = record_line;
        error = IStr(record_line) + u" 行目: 引用符 \" が閉じていません";
        return false;
      }
      const char16_t c = text_[at_];
      if (c == u'"') {
        if (at_ + 1 < text_.size() && text_[at_ + 1] == u'"') {
          if (field != nullptr) *field += u'"';
          at_ += 2;
          continue;
        }
        ++at_;
        break;
      }
      if (IsBreak(c)) {
        const std::size_t from = at_;
        SkipBreak();
        if (field != nullptr) field->append(text_.substr(from, at_ - from));
        continue;
      }
      if (field != nullptr) *field += c;
      ++at_;
    }
    if (at_ < text_.size() && text_[at_] != u',' && !IsBreak(text_[at_])) {
      error_line_ = line_;
      error = IStr(line_) + u" 行目: 引用符 \" の後に余分な文字があります";
      return false;
    }
    return true;
  }

  std::u16string_view text_;
  std::size_t at_ = 0;
  int error_line_ = 0;
  int line_ = 1;
};

bool Blank(const Record& record) {
  for (std::size_t i = 0; i < std::min(record.field_count, record.fields.size()); ++i) {
    if (!Trimmed(record.fields[i]).empty()) return false;
  }
  return true;
}

// A decimal row number as typed numbers are read (full-width digits and
// blanks allowed); nullopt when it is none. Large numbers saturate.
std::optional<long long> RowNumber(std::u16string_view text) {
  if (text.empty()) return std::nullopt;
  long long n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = std::min(n * 10 + (c - u'0'), 1'000'000'000LL);
  }
  return n;
}

// An integer of decimal digits with at most a sign: too large for OK when
// IntegerValue has none for it.
bool DecimalInteger(std::u16string_view text) {
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of(u"0123456789") == std::u16string_view::npos;
}

// Checks one record and gives its change, or the message why not.
std::optional<Change> ReadRecord(const Record& record, std::array<std::vector<int>, 2>& seen_on,
                                 std::u16string& error) {
  const std::u16string at = IStr(record.line) + u" 行目: ";
  if (record.field_count < 3) {
    error = at + u"列が足りません（種別,SXF-No,値 の 3 列が要ります）";
    return std::nullopt;
  }
  const std::u16string_view kind = Trimmed(record.fields[0]);
  Change change;
  if (kind == kColourKind) {
    change.table = Table::Colour;
  } else if (kind == kLineTypeKind) {
    change.table = Table::LineType;
  } else {
    error = at + u"種別 " + Quoted(kind) + u" は 線色 でも 線種 でもありません";
    return std::nullopt;
  }
  const std::u16string name(KindName(change.table));
  const std::u16string number = forms::NormalizedNumber(record.fields[1]);
  const std::optional<long long> row = RowNumber(number);
  if (!row) {
    error = at + name + u" の SXF-No " + Quoted(number) + u" は数ではありません";
    return std::nullopt;
  }
  if (*row < 1 || *row > RowCount(change.table)) {
    error = at + name + u" の SXF-No " + Cut(number) + u" は範囲外です";
    return std::nullopt;
  }
  change.row = static_cast<int>(*row);
  const std::u16string sxf = name + u" の SXF-No " + IStr(change.row);
  int& first_on = seen_on[change.table == Table::Colour ? 0 : 1][static_cast<std::size_t>(change.row)];
  if (first_on != 0) {
    error = at + sxf + u" は " + IStr(first_on) + u" 行目にもあります";
    return std::nullopt;
  }
  first_on = record.line;
  change.value = forms::NormalizedNumber(record.fields[2]);
  if (change.value.size() > kMaxValueLength) {
    error = at + sxf + u" の値が長すぎます（" + IStr(static_cast<int>(kMaxValueLength)) + u" 文字まで）";
    return std::nullopt;
  }
  if (forms::HasControlCharacters(change.value)) {
    error = at + sxf + u" の値に改行や制御文字があります";
    return std::nullopt;
  }
  // A value is read as OK reads it, so it must be what it says: empty (no
  // change) or an integer. OK would take "3.0" or "abc" for 0.
  const std::optional<int> v = change.value.empty() ? 0 : IntegerValue(change.value);
  if (!v && !DecimalInteger(change.value)) {
    error = at + sxf + u" の値 " + Quoted(change.value) + u" は整数ではありません";
    return std::nullopt;
  }
  const bool accepted =
      v && (change.table == Table::Colour ? ColourValueAccepted(*v) : LtpValueAccepted(*v));
  if (!accepted) {
    const dialogfacts::GridFacts& grid =
        change.table == Table::Colour ? dialogfacts::kColours : dialogfacts::kLineTypes;
    error = at + sxf + u" の値 " + Quoted(change.value) + u" は使えません（" + grid.accepted + u"）";
    return std::nullopt;
  }
  return change;
}

ReadResult Failure(int line, std::u16string error) {
  ReadResult result;
  result.error_line = line;
  result.error = std::move(error);
  return result;
}

}  // namespace

std::string Write(std::span<const std::u16string> colours, std::span<const std::u16string> line_types) {
  std::string out = "\xEF\xBB\xBF";
  out.reserve(16 + (colours.size() + line_types.size()) * 16);
  textcodec::AppendUtf8(out, kHeader);
  out += "\r\n";
  AppendRows(out, Table::Colour, colours);
  AppendRows(out, Table::LineType, line_types);
  return out;
}

std::u16string TooLargeMessage() {
  return u"ファイルが大きすぎます（マッピングファイルは " + IStr(static_cast<int>(kMaxFileBytes >> 20)) +
         u" MB まで）";
}

ReadResult Read(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) return Failure(0, TooLargeMessage());
  textcodec::Encoding found{};
  const std::u16string text = textcodec::DecodeByMarkOrUtf8(bytes, found);
  RecordReader reader(text);
  std::array<std::vector<int>, 2> seen_on{std::vector<int>(kColourRows + 1, 0),
                                          std::vector<int>(kLineTypeRows + 1, 0)};
  ReadResult result;
  Record record;
  std::u16string error;
  while (reader.Next(record, error)) {
    // A header line is skipped wherever a sort of the sheet put it.
    if (Blank(record) || Trimmed(record.fields[0]) == kKindField) continue;
    std::optional<Change> change = ReadRecord(record, seen_on, error);
    if (!change) return Failure(record.line, std::move(error));
    result.changes.push_back(std::move(*change));
  }
  if (!error.empty()) return Failure(reader.ErrorLine(), std::move(error));
  if (result.changes.empty()) return Failure(0, u"線色 と 線種 の行がありません");
  return result;
}

}  // namespace mappingfile
