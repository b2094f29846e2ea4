/*
 * Splits a run's files among MPI ranks and gathers their reports on rank 0. On rank 0 Submit
 * stores a report in a map keyed by file index; on other ranks it encodes the report behind that
 * index and starts a send that stays in pending until it completes. Collect and Receive move
 * arrived messages into the same map. Each rank calls Finish after its last Submit, and only then
 * does TakeAll on rank 0 hold the full set.
 */
#include "DomainDealer.h"

#include "ReportCodec.h"

#include <mpi.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {
constexpr int reportTag = 1;

// Only a launcher's environment makes this an MPI run; a plain start must not
// pay for, or depend on, an MPI start-up.
bool LaunchedByMpi() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK"})
    if (std::getenv(name))
      return true;
  return false;
}
} // namespace

// Held through unique_ptr so that bytes and request keep their addresses when the pending vector
// grows, as MPI uses both until the send completes.
struct DomainDealer::Pending {
  std::string bytes;
  MPI_Request request = MPI_REQUEST_NULL;
};

// Without a launcher the defaults of rank 0 and size 1 stand, so this process leads and owns every
// index.
DomainDealer::DomainDealer(std::size_t total) : total(total) {
  if (!LaunchedByMpi())
    return;
  MPI_Init(nullptr, nullptr);
  started = true;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
}

DomainDealer::~DomainDealer() {
  if (!started)
    return;
  // Sends that Finish did not complete, as after an exception, must end before their buffers are
  // freed and MPI shuts down.
  for (const auto& send : pending)
    MPI_Wait(&send->request, MPI_STATUS_IGNORE);
  MPI_Finalize();
}

bool DomainDealer::Owns(std::size_t index) const {
  return OwnerOf(index, size) == rank;
}

int DomainDealer::OwnerOf(std::size_t index, int ranks) {
  // With 3 ranks, indexes 0 to 4 go to ranks 0, 1, 2, 0, 1. A count below 1 is taken as 1, which
  // avoids a modulo by zero.
  return static_cast<int>(index % static_cast<std::size_t>(ranks < 1 ? 1 : ranks));
}

int DomainDealer::Worst(int status) const {
  if (!started)
    return status;
  int worst = status;
  // The worst status is the largest number, so graver outcomes need higher codes.
  MPI_Allreduce(&status, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return worst;
}

std::vector<double> DomainDealer::Largest(std::vector<double> values) const {
  if (!started || values.empty())
    return values;
  if (values.size() > static_cast<std::size_t>(INT_MAX))
    throw std::length_error("Too many values to share between the ranks.");
  // The maximum is taken entry by entry, so every rank must pass equally many values in the same
  // order.
  MPI_Allreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), MPI_DOUBLE, MPI_MAX,
                MPI_COMM_WORLD);
  return values;
}

void DomainDealer::Submit(std::size_t index, FileReport report) {
  if (Leads()) {
    reports.emplace(index, std::move(report));
    return;
  }
  auto send = std::make_unique<Pending>();
  // A fixed 64-bit prefix lets Receive split the index from the encoded report without parsing.
  const std::uint64_t position = index;
  send->bytes.assign(reinterpret_cast<const char*>(&position), sizeof position);
  send->bytes += ReportCodec::Encode(report);
  if (send->bytes.size() > static_cast<std::size_t>(INT_MAX))
    throw std::runtime_error("The report of " + report.file + " is too large to send.");
  // Rank 0 takes reports in only between its own files; a blocking send would
  // hold this rank up until then.
  MPI_Isend(send->bytes.data(), static_cast<int>(send->bytes.size()), MPI_BYTE, 0, reportTag,
            MPI_COMM_WORLD, &send->request);
  pending.push_back(std::move(send));
}

void DomainDealer::Collect(bool wait) {
  if (!started || !Leads())
    return;
  // Even with wait only the first pass blocks; later passes poll and stop once nothing more has
  // arrived.
  for (bool first = true;; first = false) {
    MPI_Status status;
    int arrived = 0;
    if (wait && first) {
      MPI_Probe(MPI_ANY_SOURCE, reportTag, MPI_COMM_WORLD, &status);
      arrived = 1;
    } else {
      MPI_Iprobe(MPI_ANY_SOURCE, reportTag, MPI_COMM_WORLD, &arrived, &status);
    }
    if (!arrived)
      return;
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    Receive(status.MPI_SOURCE, count);
  }
}

void DomainDealer::Receive(int source, int count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  MPI_Recv(bytes.data(), count, MPI_BYTE, source, reportTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  std::uint64_t position = 0;
  if (bytes.size() < sizeof position)
    throw std::runtime_error("A report arrived without its place.");
  std::memcpy(&position, bytes.data(), sizeof position);
  reports.emplace(static_cast<std::size_t>(position),
                  ReportCodec::Decode(bytes.substr(sizeof position)));
}

FileReport* DomainDealer::Find(std::size_t index) {
  const auto found = reports.find(index);
  return found == reports.end() ? nullptr : &found->second;
}

void DomainDealer::Finish(const std::function<void()>& onArrival) {
  if (Leads()) {
    // Counts distinct indexes, rank 0's own included; a repeated index keeps its first report and
    // does not bring the loop nearer its end.
    while (Received() < total) {
      Collect(true);
      onArrival();
    }
  }
  for (const auto& send : pending)
    MPI_Wait(&send->request, MPI_STATUS_IGNORE);
  pending.clear();
}

std::vector<FileReport> DomainDealer::TakeAll() {
  std::vector<FileReport> all;
  for (auto& [index, report] : reports)
    all.push_back(std::move(report));
  reports.clear();
  return all;
}
