#include "bin/tolvex_daemon/server/local_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <boost/asio/post.hpp>

namespace tolvex::daemon {

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;

constexpr std::size_t kKeptInboxCapacity = 64 * 1024;

// The bytes travelling towards one side, and what waits on them.
struct LocalInbox {
  std::string bytes;
  std::size_t taken = 0;
  asio::mutable_buffer read_into;
  LocalStreamEnd::Handler read_done;    // this side's read, waiting for bytes
  LocalStreamEnd::Handler writer_done;  // the other side's write, waiting to be read
  std::size_t writer_size = 0;
  bool closed = false;  // this side has closed
};

struct LocalPipe {
  explicit LocalPipe(asio::io_context& context) : io(context) {}
  asio::io_context& io;
  LocalInbox inbox[2];

  void complete(LocalStreamEnd::Handler done, ErrorCode ec, std::size_t n) {
    if (done) asio::post(io, [done = std::move(done), ec, n] { done(ec, n); });
  }

  // Moves what waits for `side` into its waiting read; the writer learns
  // when all it wrote has been read, and the reader of an empty inbox whose
  // writer closed learns the end.
  void deliver(int side) {
    auto& in = inbox[side];
    if (!in.read_done) return;
    std::size_t left = in.bytes.size() - in.taken;
    if (left == 0) {
      if (inbox[1 - side].closed) complete(std::exchange(in.read_done, nullptr), asio::error::eof, 0);
      return;
    }
    std::size_t n = std::min(left, in.read_into.size());
    std::memcpy(in.read_into.data(), in.bytes.data() + in.taken, n);
    in.taken += n;
    complete(std::exchange(in.read_done, nullptr), {}, n);
    if (in.taken == in.bytes.size()) {
      // A large write's room goes back once it is read: a link kept idle in
      // the web service's pool would hold it for good.
      if (in.bytes.capacity() > kKeptInboxCapacity)
        std::string().swap(in.bytes);
      else
        in.bytes.clear();
      in.taken = 0;
      complete(std::exchange(in.writer_done, nullptr), {}, std::exchange(in.writer_size, 0));
    }
  }
};

LocalStreamEnd::~LocalStreamEnd() { close(); }

void LocalStreamEnd::async_read_some(asio::mutable_buffer buffer, Handler done) {
  auto& in = pipe_->inbox[side_];
  if (in.closed) return pipe_->complete(std::move(done), asio::error::operation_aborted, 0);
  if (buffer.size() == 0) return pipe_->complete(std::move(done), {}, 0);
  in.read_into = buffer;
  in.read_done = std::move(done);
  pipe_->deliver(side_);
}

void LocalStreamEnd::async_write(asio::const_buffer buffer, Handler done) {
  auto& out = pipe_->inbox[1 - side_];
  if (pipe_->inbox[side_].closed) return pipe_->complete(std::move(done), asio::error::operation_aborted, 0);
  if (out.closed) return pipe_->complete(std::move(done), asio::error::broken_pipe, 0);
  if (buffer.size() == 0) return pipe_->complete(std::move(done), {}, 0);
  out.bytes.append(static_cast<const char*>(buffer.data()), buffer.size());
  out.writer_done = std::move(done);
  out.writer_size = buffer.size();
  pipe_->deliver(1 - side_);
}

void LocalStreamEnd::write_now(std::string_view bytes) {
  auto& out = pipe_->inbox[1 - side_];
  if (pipe_->inbox[side_].closed || out.closed || bytes.empty()) return;
  out.bytes.append(bytes);
  pipe_->deliver(1 - side_);
}

void LocalStreamEnd::close() {
  auto& in = pipe_->inbox[side_];
  if (in.closed) return;
  in.closed = true;
  auto& out = pipe_->inbox[1 - side_];
  // Nothing more is read here: the other side's write that waited on it fails.
  in.bytes.clear();
  in.taken = 0;
  pipe_->complete(std::exchange(in.read_done, nullptr), asio::error::operation_aborted, 0);
  pipe_->complete(std::exchange(in.writer_done, nullptr), asio::error::broken_pipe, 0);
  // What this side wrote stays readable; its own write no longer waits.
  pipe_->complete(std::exchange(out.writer_done, nullptr), asio::error::operation_aborted, 0);
  pipe_->deliver(1 - side_);
}

std::pair<std::shared_ptr<LocalStreamEnd>, std::shared_ptr<LocalStreamEnd>> make_local_stream(asio::io_context& io) {
  auto pipe = std::make_shared<LocalPipe>(io);
  return {std::make_shared<LocalStreamEnd>(pipe, 0), std::make_shared<LocalStreamEnd>(pipe, 1)};
}

void ByteStream::write_now(std::string_view bytes) {
  if (local_) return local_->write_now(bytes);
  ErrorCode ignored;
  tcp_.non_blocking(true, ignored);
  tcp_.write_some(asio::buffer(bytes.data(), bytes.size()), ignored);
}

void ByteStream::close() {
  ErrorCode ignored;
  if (local_) {
    local_->close();
    return;
  }
  tcp_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  tcp_.close(ignored);
}

}  // namespace tolvex::daemon
