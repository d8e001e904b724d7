#pragma once

#include <QString>

// One program per database. A program holds the lock file beside the
// database for as long as it may use it; the file names the holder's instance
// channel, so that a later start that found no instance on its own channel
// (started with another runtime folder, say) can hand its request over there.
class DataFolderLock {
public:
    static constexpr const char kFileName[] = "Orv.db.lock";

    explicit DataFolderLock(const QString& folder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // True when this process holds the lock now; the channel path (may be
    // empty) is written into the file for later starts to find.
    bool take(const QString& channelPath);
    void release();
    bool isHeld() const { return mFd >= 0; }
    const QString& path() const { return mPath; }
    // The channel the holder wrote; empty when there is none or it is not a
    // sound absolute path.
    QString holderChannel() const;

private:
    QString mPath;
    int mFd = -1;
};
