#include "shell/InstanceChannel.h"

#include <QCoreApplication>
#include <QString>

#include <cstdlib>

// orv_instance_send <channel name> <command> [url]: exit code 0 when the
// running instance took the request, 1 when none answered, 2 on bad usage.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    InstanceChannel channel(nullptr, QString::fromLocal8Bit(argv[1]));
    QString url = argc > 3 ? QString::fromUtf8(argv[3]) : QString();
    return channel.sendCommand(std::atoi(argv[2]), url) ? 0 : 1;
}
