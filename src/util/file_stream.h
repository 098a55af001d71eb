#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "types/pstring.h"
#include "types/result.h"

namespace tulm {

// A buffered byte stream over one file, with the error status that
// ReadTextLine relies on: a failed read (past the end, say) makes Status()
// non-zero until Reset().
class FileStream {
 public:
  enum class Mode { Read, Create };  // Create makes a new file or empties one
  // Values of Status(); 0 is no error.
  static constexpr int kInitError = -2;   // the file could not be opened
  static constexpr int kReadError = -3;   // a read failed or ran past the end
  static constexpr int kWriteError = -4;  // a write did not go through

  FileStream(const PString& path, Mode mode, std::size_t bufferSize = 4096);
  ~FileStream();  // flushes and closes
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  bool IsOpen() const;
  // Why the file could not be opened, when it could not.
  const Error& OpenError() const { return openError_; }
  // Reads exactly count bytes; fewer available sets the error status.
  void Read(void* buf, std::size_t count);
  void Write(const void* buf, std::size_t count);
  std::int64_t Position() const;
  std::int64_t Size() const;
  void Seek(std::int64_t pos);
  int Status() const { return status_; }
  void Reset() { status_ = 0; }
  // Writes out the buffer; false on a write error.
  [[nodiscard]] bool Flush();
  // Flush + close; false when anything failed on the way or the file was
  // not open.
  [[nodiscard]] bool Close();

 private:
  platform::File file_;
  std::vector<char> buf_;
  std::size_t bufPos_ = 0;     // next byte in buf_
  std::size_t bufLen_ = 0;     // bytes in buf_, read or waiting to be written
  std::int64_t bufStart_ = 0;  // file position of buf_[0]
  bool dirty_ = false;         // buf_[0, bufLen_) holds bytes not yet written
  int status_ = 0;
  Error openError_;

  void DropReadBuffer();
};

// Reads one line; CR, LF, CR LF and LF CR end a line; bytes past the 255th
// are dropped. At the end the position equals the size. True when bytes
// were dropped, so a caller that writes the text back can refuse to.
[[nodiscard]] bool ReadTextLine(FileStream& stream, PString& line);
// Writes a, then b, with no line end of its own.
void WriteTextPair(FileStream& stream, const PString& a, const PString& b);

}  // namespace tulm
