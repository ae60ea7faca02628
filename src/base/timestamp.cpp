#include "base/timestamp.h"

#include <charconv>
#include <string>

#include "base/format.h"
#include "base/quote.h"

namespace base {

namespace {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not, being divisible by 100 but not by
// 400.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be within 1 to 12, because it indexes the table unchecked. That is why
// read() tests the month before the day.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Walks the text left to right; every failure names the whole text and the
// part that could not be read.
class Rfc3339Reader {
 public:
  explicit Rfc3339Reader(std::string_view text) : text_(text) {}

  Result<Timestamp> read() {
    Timestamp t;
    int offsetHours = 0, offsetMinutes = 0;
    // The && chain sets the order of the parts and stops at the first mismatch, so error_ holds
    // the message of the step that stopped it.
    bool ok = number(4, "year", t.year) && literal("-", '-') && number(2, "month", t.month) &&
              literal("-", '-') && number(2, "day", t.day) && literal("T", 'T', 't') &&
              number(2, "hour", t.hour) && literal(":", ':') && number(2, "minute", t.minute) &&
              literal(":", ':') && number(2, "second", t.second) && fraction(t.nanosecond) &&
              offset(offsetHours, offsetMinutes);
    if (!ok) return fail(error_);
    if (pos_ != text_.size()) {
      return fail(prefix() + "extra text: " + quote(text_.substr(pos_)));
    }
    if (t.month < 1 || t.month > 12) return outOfRange("month");
    if (t.day < 1 || t.day > daysInMonth(t.year, t.month)) return outOfRange("day");
    if (t.hour > 23) return outOfRange("hour");
    if (t.minute > 59) return outOfRange("minute");
    if (t.second > 59) return outOfRange("second");
    if (offsetHours > 23) return outOfRange("time zone offset hour");
    if (offsetMinutes > 59) return outOfRange("time zone offset minute");
    // "-05:30" gives -1 * (5 * 3600 + 30 * 60) = -19800. After a 'Z' both parts are still 0, and
    // so is the result.
    t.offsetSeconds = offsetSign_ * (offsetHours * 3600 + offsetMinutes * 60);
    return t;
  }

 private:
  std::string prefix() const { return "parsing time " + quote(text_) + ": "; }

  Failure outOfRange(std::string_view what) const {
    return fail(prefix() + std::string(what) + " out of range");
  }

  // Returns false so that a step can end with this call. The quoted part runs from pos_ to the end
  // of the text, so pos_ must still stand where the unreadable part begins.
  bool cannotParse(std::string_view what) {
    error_ = prefix() + "cannot parse " + quote(text_.substr(pos_)) + " as " + std::string(what);
    return false;
  }

  // Takes exactly `digits` digits. On failure neither pos_ nor value changes, so the error quotes
  // the field from its first character.
  bool number(size_t digits, std::string_view what, int& value) {
    // pos_ never passes the end of the text, so this unsigned subtraction cannot wrap.
    if (text_.size() - pos_ < digits) return cannotParse(what);
    int v = 0;
    for (size_t i = 0; i < digits; ++i) {
      const char c = text_[pos_ + i];
      if (!isDigit(c)) return cannotParse(what);
      v = v * 10 + (c - '0');
    }
    pos_ += digits;
    value = v;
    return true;
  }

  // An alternative of '\0' means there is none; testing it first keeps a NUL byte in the text from
  // matching.
  bool literal(std::string_view name, char c, char alternative = '\0') {
    if (pos_ < text_.size() && (text_[pos_] == c || (alternative && text_[pos_] == alternative))) {
      ++pos_;
      return true;
    }
    return cannotParse(quote(name));
  }

  bool fraction(int& nanosecond) {
    // The fraction is optional: without a '.' nothing is consumed and the nanoseconds keep their
    // 0.
    if (pos_ >= text_.size() || text_[pos_] != '.') return true;
    ++pos_;
    if (pos_ >= text_.size() || !isDigit(text_[pos_])) return cannotParse("fractional second");
    int value = 0;
    int kept = 0;
    for (; pos_ < text_.size() && isDigit(text_[pos_]); ++pos_) {
      // Digits after the ninth are still consumed, or the offset step would stumble over them.
      // Leaving them out of value keeps it below 1,000,000,000, which fits an int.
      if (kept < 9) {
        value = value * 10 + (text_[pos_] - '0');
        ++kept;
      }
    }
    // Scales to nanoseconds: ".25" leaves value 25 and kept 2, and seven multiplications make it
    // 250000000.
    for (; kept < 9; ++kept) value *= 10;
    nanosecond = value;
    return true;
  }

  bool offset(int& hours, int& minutes) {
    if (pos_ < text_.size() && (text_[pos_] == 'Z' || text_[pos_] == 'z')) {
      ++pos_;
      return true;
    }
    if (pos_ >= text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) {
      return cannotParse("time zone offset");
    }
    offsetSign_ = text_[pos_] == '-' ? -1 : 1;
    // Remembers the sign's position for the error: in "+0530" the ':' is missing at "30", but the
    // message quotes "+0530".
    const size_t start = pos_++;
    if (number(2, "time zone offset", hours) && literal(":", ':') &&
        number(2, "time zone offset", minutes)) {
      return true;
    }
    // Report the offset as a whole rather than the piece that broke it.
    pos_ = start;
    return cannotParse("time zone offset");
  }

  // Only a view, so the caller's text must outlive the reader.
  std::string_view text_;
  size_t pos_ = 0;
  // Kept apart from the hours because "-00:30" has an hour of 0, which cannot carry the minus
  // sign.
  int offsetSign_ = 1;
  std::string error_;
};

}  // namespace

namespace {

// The form the service writes, "YYYY-MM-DDTHH:MM:SSZ", with every field in
// range, read at once into `t`; false for any other text, which the reader
// then takes (and alone explains). Lists carry one or two times per element.
bool readUtcSeconds(std::string_view text, Timestamp& t) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':' ||
      (text[19] != 'Z' && text[19] != 'z')) {
    return false;
  }
  bool digits = true;
  auto two = [&](size_t at) {
    digits = digits && isDigit(text[at]) && isDigit(text[at + 1]);
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  const int year = two(0) * 100 + two(2);
  const int month = two(5), day = two(8), hour = two(11), minute = two(14), second = two(17);
  if (!digits || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  t = Timestamp{year, month, day, hour, minute, second, 0, 0};
  return true;
}

}  // namespace

Result<Timestamp> parseRfc3339(std::string_view text) {
  if (Timestamp t; readUtcSeconds(text, t)) return t;
  return Rfc3339Reader(text).read();
}

namespace {

// `value` as printf's "%0<width>d" writes it. Tables print one of these per
// field per row, so the digits are written by hand rather than through printf.
void appendZeroPadded(std::string& out, int value, int width) {
  // The usual case, a value that fits its width, in one append.
  if (value >= 0 && width >= 1 && width <= 10) {
    char digits[10];
    int rest = value;
    // Fills from the right: 7 at width 2 writes '7', then '0', and leaves rest 0. With 123 at
    // width 2, rest ends as 1, so nothing is appended here and the code below writes all three
    // digits.
    for (int k = width - 1; k >= 0; --k) {
      digits[k] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
    if (rest == 0) {
      out.append(digits, static_cast<size_t>(width));
      return;
    }
  }
  if (value < 0) {
    // The width includes the minus sign: -5 at width 4 becomes "-005".
    out += format("%0*d", width, value);
    return;
  }
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  auto length = static_cast<int>(end - digits);
  if (length < width) out.append(width - length, '0');
  out.append(digits, end);
}

}  // namespace

namespace {

// Two digits of `value` (0 to 99) at p.
char* twoDigits(char* p, int value) {
  p[0] = static_cast<char>('0' + value / 10);
  p[1] = static_cast<char>('0' + value % 10);
  return p + 2;
}

// Whether every field fits its digits, as every time read from text does:
// such a time is written by hand into one buffer.
bool fitsDigits(const Timestamp& t) {
  return t.year >= 0 && t.year <= 9999 && t.month >= 0 && t.month <= 99 && t.day >= 0 &&
         t.day <= 99 && t.hour >= 0 && t.hour <= 99 && t.minute >= 0 && t.minute <= 99 &&
         t.second >= 0 && t.second <= 99;
}

// "YYYY-MM-DD HH:MM" at p, with `separator` between date and time.
char* writeShortTime(char* p, const Timestamp& t, char separator) {
  p = twoDigits(p, t.year / 100);
  p = twoDigits(p, t.year % 100);
  *p++ = '-';
  p = twoDigits(p, t.month);
  *p++ = '-';
  p = twoDigits(p, t.day);
  *p++ = separator;
  p = twoDigits(p, t.hour);
  *p++ = ':';
  return twoDigits(p, t.minute);
}

// "YYYY-MM-DDTHH:MM:SS" at p: the part of RFC 3339 before the fraction.
char* writeSeconds(char* p, const Timestamp& t) {
  p = writeShortTime(p, t, 'T');
  *p++ = ':';
  return twoDigits(p, t.second);
}

}  // namespace

void appendShortTime(std::string& out, const Timestamp& t) {
  if (fitsDigits(t)) {
    char text[16];
    out.append(text, writeShortTime(text, t, ' '));
    return;
  }
  appendZeroPadded(out, t.year, 4);
  out += '-';
  appendZeroPadded(out, t.month, 2);
  out += '-';
  appendZeroPadded(out, t.day, 2);
  out += ' ';
  appendZeroPadded(out, t.hour, 2);
  out += ':';
  appendZeroPadded(out, t.minute, 2);
}

std::string shortTime(const Timestamp& t) {
  std::string out;
  appendShortTime(out, t);
  return out;
}

void appendRfc3339(std::string& out, const Timestamp& t) {
  const size_t start = out.size();
  if (fitsDigits(t)) {
    char text[19];
    out.append(text, writeSeconds(text, t));
  } else {
    appendShortTime(out, t);
    out[start + 10] = 'T';
    out += ':';
    appendZeroPadded(out, t.second, 2);
  }
  if (t.nanosecond != 0) {
    std::string digits;
    appendZeroPadded(digits, t.nanosecond, 9);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += '.';
    out += digits;
  }
  if (t.offsetSeconds == 0) {
    out += 'Z';
    return;
  }
  int minutes = t.offsetSeconds / 60;
  out += minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  appendZeroPadded(out, minutes / 60, 2);
  out += ':';
  appendZeroPadded(out, minutes % 60, 2);
}

bool writeUtcSeconds(char* out, const Timestamp& t) {
  if (!fitsDigits(t) || t.nanosecond != 0 || t.offsetSeconds != 0) return false;
  *writeSeconds(out, t) = 'Z';
  return true;
}

std::string formatRfc3339(const Timestamp& t) {
  std::string out;
  appendRfc3339(out, t);
  return out;
}

}  // namespace base
