#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rolbench/infofile/infofile.h"
#include "infofile_internal.h"

namespace infofile {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsQuoteOrBackslash(char c) { return c == '"' || c == '\\'; }

bool IsSeparator(char c) { return c == ':' || c == '=' || c == '[' || c == ']'; }

std::string QuoteKey(std::string_view key) {
  size_t separators = 0;
  for (char c : key) separators += IsSeparator(c);
  // A key that begins with '#' would read back as a comment line.
  bool quote = (!key.empty() && (IsBlank(key.front()) || IsBlank(key.back()) || key.front() == '#')) ||
               separators >= 2;
  std::string out;
  if (quote) out += '"';
  for (char c : key) {
    if (IsQuoteOrBackslash(c) || (!quote && IsSeparator(c))) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string QuoteValue(std::string_view value) {
  bool quote = value.empty() || IsBlank(value.front()) || IsBlank(value.back());
  std::string out;
  if (quote) out += '"';
  for (char c : value) {
    if (IsQuoteOrBackslash(c)) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// A full key beginning with '.' reads back only as a subkey of the prefix in force.
std::string KeyText(const std::string &key, const ParseContext &ctx) {
  const std::string &p = ctx.prefix;
  if (!key.empty() && key[0] == '.' && !p.empty() && key.size() > p.size() && key.compare(0, p.size(), p) == 0 &&
      key[p.size()] == '.') {
    return QuoteKey(std::string_view(key).substr(p.size()));
  }
  return QuoteKey(key);
}

std::string Generate(const Line &line, const ParseContext &ctx) {
  switch (line.type) {
    case kCommentLine: {
      if (line.regen) return line.value;
      // A comment read from a file, now below a text key: without its indent
      // it stays a comment.
      size_t n = 0;
      while (n < line.raw.size() && IsBlank(line.raw[n])) n++;
      return line.raw.substr(n);
    }
    case kPrefixLine:
      return "[" + QuoteKey(line.key) + "]";
    case kStringKeyLine:
      return KeyText(line.key, ctx) + " = " + QuoteValue(line.value);
    case kTextKeyLine:
      return KeyText(line.key, ctx) + ":";
    case kTextLine:
      return "\t" + QuoteValue(line.value);
    default:
      return line.raw;
  }
}

// Reads the written lines as the reader will, so that every line is written
// in a form that reads back as the handle holds it: lines read from a file
// keep their raw text unless moves, deletions or new neighbours would change
// how that text reads.
class FileWriter {
 public:
  explicit FileWriter(std::string *out) : out_(out) {}

  // Ends the logical line in progress before the next record.
  void EndLogical() {
    if (!open_) return;
    if (scanner_.WantsMore()) Emit("");  // the last line ended in a backslash: an empty line ends it
    std::string full;
    ctx_.Advance(scanner_.Finish(), &full);
    open_ = false;
  }

  void Emit(std::string_view physical) {
    out_->append(physical);
    out_->append("\r\n");
    if (open_ && scanner_.WantsMore()) {
      scanner_.Continue(physical);
      return;
    }
    if (open_) {
      std::string full;
      ctx_.Advance(scanner_.Finish(), &full);
    }
    scanner_.Begin(physical, ctx_.afterText);
    open_ = true;
  }

  // True when the raw lines [head, end) read back as the record in this place.
  bool ReadsBack(LineList::const_iterator head, LineList::const_iterator end) const {
    LineScanner s;
    s.Begin(head->raw, ctx_.afterText);
    for (auto it = std::next(head); it != end; ++it) {
      if (!s.WantsMore()) return false;
      s.Continue(it->raw);
    }
    ScanResult r = s.Finish();
    if (r.type != head->type) return false;
    ParseContext ctx = ctx_;
    std::string full;
    bool ok = ctx.Advance(r, &full);
    switch (r.type) {
      case kPrefixLine:
        return ctx.prefix == head->key;
      case kStringKeyLine:
      case kTextKeyLine:
        return ok && full == head->key;
      default:
        return true;
    }
  }

  const ParseContext &Context() const { return ctx_; }

 private:
  std::string *out_;
  ParseContext ctx_;
  LineScanner scanner_;
  bool open_ = false;
};

bool WriteAll(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

int WriteStream(FILE *f, const std::string &data) {
  errno = 0;
  size_t n = fwrite(data.data(), 1, data.size(), f);
  if (n != data.size() || fflush(f) != 0 || ferror(f)) {
    int e = errno != 0 ? errno : EIO;
    clearerr(f);
    SetError(InfoErr_Write, e);
    return -1;
  }
  return 0;
}

}  // namespace

std::string RenderFile(const tInfo &inf) {
  std::string out = "#INFOFILE1 - Do not remove this line!\n";
  FileWriter writer(&out);
  auto it = inf.lines.begin();
  while (it != inf.lines.end()) {
    auto end = std::next(it);
    while (end != inf.lines.end() && end->cont) ++end;
    writer.EndLogical();
    bool generate = it->regen;
    if (!generate && it->valid && it->type != kUnknownLine && !writer.ReadsBack(it, end)) generate = true;
    if (generate) {
      // A generated line holds the whole value; the old continuation lines go.
      writer.Emit(Generate(*it, writer.Context()));
    } else {
      for (auto c = it; c != end; ++c) writer.Emit(c->raw);
    }
    it = end;
  }
  return out;
}

}  // namespace infofile

using namespace infofile;

int Info_Write(tInfo *inf, const char *fname) {
  ClearError();
  if (inf == nullptr) {
    SetError(InfoErr_Internal);
    return -1;
  }
  if (fname == nullptr || *fname == '\0') {
    SetError(InfoErr_BadFileName);
    return -1;
  }
  SetFileName(inf, fname);
  std::string data = RenderFile(*inf);

  if (strcmp(fname, "stdout") == 0) return WriteStream(stdout, data);
  if (strcmp(fname, "stderr") == 0) return WriteStream(stderr, data);

  struct stat st;
  if (stat(fname, &st) == 0 && !S_ISREG(st.st_mode)) {
    SetError(InfoErr_BadFileName);
    return -1;
  }
  // O_NONBLOCK: a FIFO put in place after the check fails the open instead of
  // waiting for a reader.
  int fd = open(fname, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetError(InfoErr_Write, errno);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    SetError(InfoErr_BadFileName);
    return -1;
  }
  if (!WriteAll(fd, data)) {
    int e = errno;
    close(fd);
    SetError(InfoErr_Write, e);
    return -1;
  }
  if (close(fd) != 0) {
    SetError(InfoErr_Write, errno);
    return -1;
  }
  return 0;
}

std::string Info_Render(tInfo *inf) { return inf != nullptr ? RenderFile(*inf) : std::string(); }

int Info_WriteNew(tInfo *inf, const char *fname, tInfoNewFile *made) {
  ClearError();
  *made = tInfoNewFile{0, 0, 0};
  if (inf == nullptr || fname == nullptr || *fname == '\0') {
    SetError(inf == nullptr ? InfoErr_Internal : InfoErr_BadFileName);
    errno = EINVAL;
    return -1;
  }
  const std::string data = RenderFile(*inf);
  const int fd = open(fname, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetError(InfoErr_Write, errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Without its identity the file could not be told apart from a later one of that name.
    const int e = errno;
    unlink(fname);
    close(fd);
    SetError(InfoErr_Write, e);
    errno = e;
    return -1;
  }
  *made = tInfoNewFile{1, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  const bool written = WriteAll(fd, data);
  const int writeErrno = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    const int e = written ? errno : writeErrno;
    SetError(InfoErr_Write, e);
    errno = e;
    return -1;
  }
  return 0;
}
