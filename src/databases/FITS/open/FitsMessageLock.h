#ifndef FITS_MESSAGE_LOCK_H
#define FITS_MESSAGE_LOCK_H

// CFITSIO keeps one message stack for the whole process. A report (ffrprt)
// prints and empties all of it, ffcmsg clears all of it, and ffcmrk clears
// back to the newest mark whoever set it, so readers in two threads would
// print or wipe each other's messages. Every sequence of the reader's from a
// CFITSIO call to the report or clear that ends its messages holds this one
// lock of the process. Bands read on a holder's behalf and never take it.
class FitsMessageLock {
public:
  FitsMessageLock();
  ~FitsMessageLock();
  FitsMessageLock(const FitsMessageLock&) = delete;
  FitsMessageLock& operator=(const FitsMessageLock&) = delete;
};

#endif
