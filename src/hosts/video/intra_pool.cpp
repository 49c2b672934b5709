/*
 * Encodes pictures on worker threads while the calling thread writes the packets in the order of
 * submission. Order owns the jobs and Pending points at those no worker has taken; Lock guards
 * both. A worker marks its job done, and WriteFinished takes jobs from the front only, so a slow
 * picture holds back later ones. Start has to succeed first: without workers, the wait for the
 * front would not end.
 */
#include "hosts/video/intra_pool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

IntraEncoderPool::~IntraEncoderPool() {
  Stop();
}

void IntraEncoderPool::Stop() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
    Pending.clear();
  }
  WorkReady.notify_all();
  // The workers must be gone before the frames and contexts they use are freed.
  for (std::thread& t : Threads) t.join();
  Threads.clear();
  for (auto& job : Order) {
    av_frame_free(&job->Frame);
    av_packet_free(&job->Packet);
  }
  Order.clear();
  for (AVCodecContext*& c : Contexts) avcodec_free_context(&c);
  Contexts.clear();
  av_packet_free(&Last);
}

bool IntraEncoderPool::Start(int workers, const Opener& open) {
  for (int i = 0; i < workers; ++i) {
    AVCodecContext* c = open();
    if (!c) {
      Failure = "cannot open the video encoder";
      return false;
    }
    Contexts.push_back(c);
  }
  // Bounds the memory held by queued pictures: 4 workers allow 10 jobs, so Push waits until at
  // most 9 are left before adding one.
  MaxOnTheWay = static_cast<size_t>(workers) * 2 + 2;
  for (AVCodecContext* c : Contexts) Threads.emplace_back([this, c] { Work(c); });
  return true;
}

void IntraEncoderPool::Work(AVCodecContext* context) {
  AVPacket* packet = av_packet_alloc();
  while (true) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> guard(Lock);
      WorkReady.wait(guard, [this] { return Stopping || !Pending.empty(); });
      if (Stopping) break;
      job = Pending.front();
      Pending.pop_front();
    }
    int r = avcodec_send_frame(context, job->Frame);
    // Expects a packet straight after each frame; an encoder that holds frames back would give
    // EAGAIN, which is stored as the job's failure.
    if (r >= 0) r = avcodec_receive_packet(context, packet);
    AVPacket* result = nullptr;
    if (r >= 0) {
      result = av_packet_alloc();
      av_packet_move_ref(result, packet);
    }
    {
      std::lock_guard<std::mutex> guard(Lock);
      av_frame_free(&job->Frame);
      job->Packet = result;
      job->Status = r;
      job->Done = true;
    }
    JobDone.notify_all();
  }
  av_packet_free(&packet);
}

bool IntraEncoderPool::WriteFinished(size_t keep, bool wait, const Writer& write) {
  while (true) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock<std::mutex> guard(Lock);
      if (Order.empty()) return true;
      if (!Order.front()->Done) {
        if (!wait || Order.size() <= keep) return true;
        JobDone.wait(guard, [this] { return Order.front()->Done; });
      }
      job = std::move(Order.front());
      Order.pop_front();
    }
    AVPacket* packet = nullptr;
    if (job->Repeat) {
      if (!Last) {
        Failure = "a repeated picture before the first";
        return false;
      }
      packet = av_packet_clone(Last);
      packet->pts = packet->dts = job->Pts;
      packet->duration = 1;
    } else {
      if (job->Status < 0 || !job->Packet) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(job->Status, text, sizeof text);
        Failure = std::string("the video encoder failed: ") + text;
        av_packet_free(&job->Packet);
        return false;
      }
      packet = job->Packet;
      job->Packet = nullptr;
      av_packet_free(&Last);
      // Cloned before the write, because the writer consumes its packet and a later repeat still
      // needs this one.
      Last = av_packet_clone(packet);
    }
    bool ok = write(packet);
    av_packet_free(&packet);
    if (!ok) return false;
  }
}

bool IntraEncoderPool::Push(std::unique_ptr<Job> job, const Writer& write) {
  if (!WriteFinished(MaxOnTheWay - 1, true, write)) return false;
  // The plain pointer outlives the move: only the calling thread removes jobs from Order.
  Job* raw = job.get();
  {
    std::lock_guard<std::mutex> guard(Lock);
    Order.push_back(std::move(job));
    if (!raw->Repeat) Pending.push_back(raw);
  }
  if (!raw->Repeat) WorkReady.notify_one();
  return true;
}

bool IntraEncoderPool::Submit(const AVFrame* frame, int64_t pts, const Writer& write) {
  auto job = std::make_unique<Job>();
  job->Frame = av_frame_clone(frame);
  job->Frame->pts = pts;
  job->Pts = pts;
  return Push(std::move(job), write);
}

bool IntraEncoderPool::SubmitRepeat(int64_t pts, const Writer& write) {
  auto job = std::make_unique<Job>();
  job->Repeat = true;
  // Needs no worker, but still queues in Order behind its picture, so Last is the right packet
  // when its turn comes.
  job->Done = true;
  job->Pts = pts;
  return Push(std::move(job), write);
}

bool IntraEncoderPool::Flush(const Writer& write) {
  return WriteFinished(0, true, write);
}
