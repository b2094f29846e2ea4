#ifndef FITSPROBE_DOMAIN_DEALER_H
#define FITSPROBE_DOMAIN_DEALER_H

#include "FileReport.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The processes of one run. Started by an MPI launcher (mpirun), every rank
// builds the same database and reads only the domains dealt to it, and rank 0
// gathers every file's report; started alone, it is a team of one and MPI is
// never touched.
//
// Domains are dealt round robin, as a parallel engine deals a timestep's
// blocks, with the count carried on across timesteps: the domain of file i (in
// list order, which is timestep-major, block-fastest) goes to rank i mod R. So
// every rank has work whether the files are blocks or timesteps.
class DomainDealer {
public:
  // total: the number of reports that rank 0 gathers.
  explicit DomainDealer(std::size_t total);
  ~DomainDealer();
  DomainDealer(const DomainDealer&) = delete;
  DomainDealer& operator=(const DomainDealer&) = delete;

  // A new count of reports, before the first is submitted; each rank must set it alike.
  void Expect(std::size_t count) { total = count; }
  int Rank() const { return rank; }
  int Size() const { return size; }
  // Rank 0 gathers, prints and writes what belongs to the whole run.
  bool Leads() const { return rank == 0; }
  bool Owns(std::size_t index) const;
  // The rank of `ranks` that domain `index` is dealt to.
  static int OwnerOf(std::size_t index, int ranks);

  // The worst status of all ranks, on every rank; each rank must call it alike.
  int Worst(int status) const;
  // Each entry's largest value over all ranks, on every rank; each rank must call it alike.
  std::vector<double> Largest(std::vector<double> values) const;

  // A finished report of one of this rank's domains: kept on rank 0, sent to it from the others.
  void Submit(std::size_t index, FileReport report);
  // Rank 0: takes in the reports that have arrived; with wait, blocks for at least one.
  void Collect(bool wait);
  // Rank 0: how many reports are in, and report index if it is in (else null).
  std::size_t Received() const { return reports.size(); }
  FileReport* Find(std::size_t index);
  // Every rank, after its last Submit: rank 0 waits for all reports, the others
  // for their sends to finish. onArrival runs on rank 0 after each arrival.
  void Finish(const std::function<void()>& onArrival);
  // Rank 0, after Finish: every report, in index order.
  std::vector<FileReport> TakeAll();

private:
  void Receive(int source, int count);

  std::size_t total;
  int rank = 0;
  int size = 1;
  bool started = false;
  std::map<std::size_t, FileReport> reports;
  // Sends in flight and their bytes, which must live until they complete.
  struct Pending;
  std::vector<std::unique_ptr<Pending>> pending;
};

#endif
