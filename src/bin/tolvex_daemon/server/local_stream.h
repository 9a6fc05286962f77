#pragma once
// A byte stream between two parties on the daemon's socket thread, without a
// socket: the web service's bridges reach the daemon's connection handling
// through it (the same auth, limits and method rules as a TCP client) and
// save the second loopback leg's system calls and wake-ups per message.
//
//   auto [ours, theirs] = make_local_stream(io);
//   ours->async_write(asio::buffer(line), [](error_code ec, std::size_t) { ... });  // once theirs has read it all
//   theirs->async_read_some(asio::buffer(chunk), [](error_code ec, std::size_t n) { ... });
//
// Every completion is posted to the context, never run inside the call.
// Each end allows one read and one write at a time, as a socket under Asio's
// composed operations does.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

namespace tolvex::daemon {

struct LocalPipe;

class LocalStreamEnd {
 public:
  using Handler = std::function<void(boost::system::error_code, std::size_t)>;

  LocalStreamEnd(std::shared_ptr<LocalPipe> pipe, int side) : pipe_(std::move(pipe)), side_(side) {}
  ~LocalStreamEnd();  // closes
  LocalStreamEnd(const LocalStreamEnd&) = delete;
  LocalStreamEnd& operator=(const LocalStreamEnd&) = delete;

  // What the other end wrote, at most the buffer's size; eof once it has
  // closed and everything it wrote has been read.
  void async_read_some(boost::asio::mutable_buffer buffer, Handler done);
  // Completes once the other end has read all of it (a reader that stops
  // reading holds the writer back); broken_pipe when it closed first.
  void async_write(boost::asio::const_buffer buffer, Handler done);
  // Hands the bytes over without waiting for them to be read.
  void write_now(std::string_view bytes);
  // Ends both directions: the other end reads what is left, then eof; this
  // end's waiting operations complete with operation_aborted.
  void close();

 private:
  std::shared_ptr<LocalPipe> pipe_;
  int side_;
};

std::pair<std::shared_ptr<LocalStreamEnd>, std::shared_ptr<LocalStreamEnd>> make_local_stream(
    boost::asio::io_context& io);

// Makes a local end for the web service's link into the daemon; nothing when
// the daemon's server has gone away. Socket thread only.
using LocalLinkOpener = std::function<std::shared_ptr<LocalStreamEnd>()>;

// A connection's byte stream: an accepted or connected TCP socket, or a
// local end. The operations are the ones the daemon's connections and the
// web service's bridges use.
class ByteStream {
 public:
  explicit ByteStream(boost::asio::ip::tcp::socket socket) : tcp_(std::move(socket)) {}
  ByteStream(boost::asio::io_context& io, std::shared_ptr<LocalStreamEnd> local)
      : tcp_(io), local_(std::move(local)) {}

  template <class Handler>
  void async_read_some(boost::asio::mutable_buffer buffer, Handler&& done) {
    if (local_)
      local_->async_read_some(buffer, std::forward<Handler>(done));
    else
      tcp_.async_read_some(buffer, std::forward<Handler>(done));
  }
  // The whole buffer.
  template <class Handler>
  void async_write(boost::asio::const_buffer buffer, Handler&& done) {
    if (local_)
      local_->async_write(buffer, std::forward<Handler>(done));
    else
      boost::asio::async_write(tcp_, buffer, std::forward<Handler>(done));
  }
  // As much as goes out without waiting.
  void write_now(std::string_view bytes);
  // Shuts both directions and closes.
  void close();
  // The TCP socket (closed when the stream is a local one).
  boost::asio::ip::tcp::socket& tcp() { return tcp_; }
  bool is_local() const { return static_cast<bool>(local_); }

 private:
  boost::asio::ip::tcp::socket tcp_;
  std::shared_ptr<LocalStreamEnd> local_;
};

}  // namespace tolvex::daemon
