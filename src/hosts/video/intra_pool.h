// Encoding intra-only video (every frame a key frame) on several threads at once: each worker
// has its own encoder, opened alike, and the packets are written back in order.  A repeated
// picture is its last packet again, with the new time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class IntraEncoderPool {
public:
  using Opener = std::function<AVCodecContext*()>;
  // Takes a finished packet (in the encoder's time base) and consumes it.
  using Writer = std::function<bool(AVPacket*)>;

  IntraEncoderPool() = default;
  ~IntraEncoderPool();
  IntraEncoderPool(const IntraEncoderPool&) = delete;
  IntraEncoderPool& operator=(const IntraEncoderPool&) = delete;

  // Opens `workers` encoders with `open` (null when one cannot be opened) and starts them.
  bool Start(int workers, const Opener& open);
  // Queues the next picture (a reference to `frame` is taken) or a repeat of the one before,
  // first writing what is finished; waits when too many are on the way.
  bool Submit(const AVFrame* frame, int64_t pts, const Writer& write);
  bool SubmitRepeat(int64_t pts, const Writer& write);
  // Writes every packet still on the way, in order.
  bool Flush(const Writer& write);

  const std::string& Error() const { return Failure; }

private:
  struct Job {
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    int64_t Pts = 0;
    bool Repeat = false;
    bool Done = false;
    int Status = 0;
  };
  bool Push(std::unique_ptr<Job> job, const Writer& write);
  // Writes finished jobs from the front; with `wait`, waits for the front until `keep` or
  // fewer jobs remain.
  bool WriteFinished(size_t keep, bool wait, const Writer& write);
  void Work(AVCodecContext* context);
  void Stop();

  std::mutex Lock;
  std::condition_variable WorkReady, JobDone;
  std::deque<std::unique_ptr<Job>> Order; // every job, in the order of the video
  std::deque<Job*> Pending;               // pictures not yet taken by a worker
  bool Stopping = false;
  std::vector<AVCodecContext*> Contexts;
  std::vector<std::thread> Threads;
  AVPacket* Last = nullptr; // the last picture's packet, for repeats
  size_t MaxOnTheWay = 1;
  std::string Failure;
};
