#include "src/shell/plugins/child_output.hpp"

#include <array>
#include <memory>

namespace tessavo::shell {
namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

// One pending read of a pipe; `on_chunk` answers whether to read on.
struct PipeReader {
  GInputStream* stream;
  std::array<char, kReadChunkBytes> buffer{};
  std::function<bool(std::string_view)> on_chunk;
  std::function<void(std::string)> on_end;

  ~PipeReader() { g_object_unref(stream); }
};

void read_next(std::unique_ptr<PipeReader> reader);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PipeReader> reader(static_cast<PipeReader*>(data));
  GError* error = nullptr;
  gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (count > 0 &&
      reader->on_chunk(std::string_view(reader->buffer.data(), static_cast<std::size_t>(count)))) {
    read_next(std::move(reader));
    return;
  }
  std::string message;
  if (error) {
    message = error->message;
    g_error_free(error);
  }
  auto on_end = std::move(reader->on_end);
  reader.reset();  // the stream is let go before the caller hears of the end
  on_end(std::move(message));
}

void read_next(std::unique_ptr<PipeReader> reader) {
  PipeReader* raw = reader.release();
  g_input_stream_read_async(raw->stream, raw->buffer.data(), raw->buffer.size(), G_PRIORITY_DEFAULT, nullptr,
                            on_read, raw);
}

std::unique_ptr<PipeReader> reader_of(GInputStream* stream) {
  auto reader = std::make_unique<PipeReader>();
  reader->stream = G_INPUT_STREAM(g_object_ref(stream));
  return reader;
}

}  // namespace

void read_lines(GInputStream* stream, std::size_t max_line_bytes, std::function<void(std::string)> on_line,
                std::function<void(std::string)> on_end) {
  auto cutter = std::make_shared<LineCutter>(max_line_bytes);
  auto emit = std::make_shared<std::function<void(std::string)>>(std::move(on_line));
  auto reader = reader_of(stream);
  reader->on_chunk = [cutter, emit](std::string_view chunk) {
    cutter->feed(chunk, *emit);
    return true;
  };
  reader->on_end = [cutter, emit, on_end = std::move(on_end)](std::string error) {
    cutter->finish(*emit);
    on_end(std::move(error));
  };
  read_next(std::move(reader));
}

void collect_output(GInputStream* stream, std::size_t limit, std::function<void()> on_over_limit,
                    std::function<void(CollectedOutput)> on_end) {
  auto output = std::make_shared<CollectedOutput>();
  auto reader = reader_of(stream);
  reader->on_chunk = [output, limit, on_over_limit = std::move(on_over_limit)](std::string_view chunk) {
    std::size_t room = limit - output->bytes.size();
    output->bytes.append(chunk.substr(0, room));
    if (chunk.size() <= room) return true;
    output->truncated = true;
    on_over_limit();
    return false;
  };
  reader->on_end = [output, on_end = std::move(on_end)](std::string error) {
    output->error = std::move(error);
    on_end(std::move(*output));
  };
  read_next(std::move(reader));
}

}  // namespace tessavo::shell
