#pragma once

#include <QFile>
#include <functional>

namespace kestrova {

// A file whose reads fail once its test says the run was stopped, so that a reader going
// through it (a decoder, a text read) stops within the file instead of reading it to its end.
class StoppableFile : public QFile {
public:
    // `isStopped` is asked before each read; empty: never stopped.
    explicit StoppableFile(std::function<bool()> isStopped);

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    std::function<bool()> isStopped_;
};

}  // namespace kestrova
