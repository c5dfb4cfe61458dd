/*
 * Answers a read with -1, QIODevice's failure value, once the test says stop; otherwise it reads
 * through QFile.
 */
#include "platform/StoppableFile.h"

#include <utility>

namespace kestrova {

StoppableFile::StoppableFile(std::function<bool()> isStopped) : isStopped_(std::move(isStopped)) {}

qint64 StoppableFile::readData(char* data, qint64 maxSize) {
    if (isStopped_ && isStopped_()) return -1;
    return QFile::readData(data, maxSize);
}

}  // namespace kestrova
