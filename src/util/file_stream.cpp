#include "util/file_stream.h"

#include <algorithm>
#include <cstring>

namespace tulm {

// The buffer is either a window of the file being read (the file's own
// position is then at its end) or bytes waiting to be written at bufStart_
// (the file's position is then at bufStart_).

FileStream::FileStream(const PString& path, Mode mode, std::size_t bufferSize)
    : buf_(bufferSize ? bufferSize : 1) {
  tulm::Status opened =
      file_.Open(path, mode == Mode::Read ? platform::OpenMode::Read : platform::OpenMode::Create);
  if (!opened.ok()) {
    status_ = kInitError;
    openError_ = opened.error();
  }
}

FileStream::~FileStream() {
  // A caller that needs to know whether the file was written whole calls
  // Close itself; here there is no one left to tell.
  (void)Close();
}

bool FileStream::IsOpen() const {
  return file_.IsOpen();
}

void FileStream::DropReadBuffer() {
  if (dirty_ || bufLen_ == 0) return;
  std::int64_t pos = Position();
  if (!file_.Seek(pos).ok()) status_ = kReadError;
  bufStart_ = pos;
  bufPos_ = bufLen_ = 0;
}

void FileStream::Read(void* buf, std::size_t count) {
  if (dirty_) (void)Flush();  // a failed write stays in Status()
  auto* out = static_cast<char*>(buf);
  while (count > 0) {
    if (bufPos_ == bufLen_) {
      bufStart_ += static_cast<std::int64_t>(bufLen_);
      bufPos_ = bufLen_ = 0;
      std::int64_t n = file_.Read(buf_.data(), buf_.size());
      if (n <= 0) {
        // Past the end: what was asked for and not there reads as zeros.
        std::memset(out, 0, count);
        status_ = kReadError;
        return;
      }
      bufLen_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(count, bufLen_ - bufPos_);
    std::memcpy(out, buf_.data() + bufPos_, n);
    bufPos_ += n;
    out += n;
    count -= n;
  }
}

void FileStream::Write(const void* buf, std::size_t count) {
  DropReadBuffer();
  const auto* in = static_cast<const char*>(buf);
  while (count > 0) {
    std::size_t n = std::min(count, buf_.size() - bufLen_);
    std::memcpy(buf_.data() + bufLen_, in, n);
    bufLen_ += n;
    bufPos_ = bufLen_;
    dirty_ = true;
    in += n;
    count -= n;
    if (bufLen_ == buf_.size()) (void)Flush();  // a failed write stays in Status()
  }
}

std::int64_t FileStream::Position() const {
  return bufStart_ + static_cast<std::int64_t>(bufPos_);
}

std::int64_t FileStream::Size() const {
  std::int64_t size = std::max<std::int64_t>(file_.Size(), 0);
  if (dirty_) size = std::max(size, bufStart_ + static_cast<std::int64_t>(bufLen_));
  return size;
}

void FileStream::Seek(std::int64_t pos) {
  if (pos < 0) {
    status_ = kReadError;
    return;
  }
  if (dirty_) (void)Flush();  // a failed write stays in Status()
  if (pos >= bufStart_ && pos <= bufStart_ + static_cast<std::int64_t>(bufLen_)) {
    bufPos_ = static_cast<std::size_t>(pos - bufStart_);
    return;
  }
  if (!file_.Seek(pos).ok()) status_ = kReadError;
  bufStart_ = pos;
  bufPos_ = bufLen_ = 0;
}

bool FileStream::Flush() {
  if (!dirty_) return true;
  std::int64_t n = file_.Write(buf_.data(), bufLen_);
  bool ok = n == static_cast<std::int64_t>(bufLen_);
  if (!ok) status_ = kWriteError;
  bufStart_ += static_cast<std::int64_t>(bufLen_);
  bufPos_ = bufLen_ = 0;
  dirty_ = false;
  return ok;
}

bool FileStream::Close() {
  bool ok = Flush();
  if (!file_.IsOpen()) return false;
  if (!file_.Close().ok()) ok = false;
  return ok && status_ != kWriteError;
}

bool ReadTextLine(FileStream& stream, PString& line) {
  constexpr char kCr = 13;
  constexpr char kLf = 10;
  line.clear();
  char c = 0;
  char end = 0;
  bool cut = false;
  for (;;) {
    stream.Read(&c, 1);
    if (stream.Status() != 0) break;
    if (c == kCr || c == kLf) {
      end = c;
      break;
    }
    if (line.size() == PString::kMax) cut = true;
    line.Append(c);  // past the 255th character this drops the byte
  }
  if (stream.Status() == 0) {
    stream.Read(&c, 1);
    // CR LF and LF CR are one line end; anything else starts the next line.
    if (stream.Status() == 0 && ((end == kCr && c != kLf) || (end == kLf && c != kCr))) {
      stream.Seek(stream.Position() - 1);
    }
  }
  if (stream.Status() != 0) {
    // The end of the input: callers tell it by position == size.
    stream.Reset();
    stream.Seek(stream.Size());
  }
  return cut;
}

void WriteTextPair(FileStream& stream, const PString& a, const PString& b) {
  if (!a.empty()) stream.Write(a.data(), a.size());
  if (!b.empty()) stream.Write(b.data(), b.size());
}

}  // namespace tulm
