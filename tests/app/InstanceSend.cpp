#include "shell/InstanceChannel.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <iostream>

// orv_instance_send <channel name> <command> [url]: exit code 0 when the
// running instance took the request, 1 when none answered, 2 on bad usage.
//
// orv_instance_send --serve <channel name> <ms>: starts as the program does.
// Prints "forwarded" when another instance took the start, else "instance",
// serves for <ms> and prints "shown N" with the show-window requests it got.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--serve") == 0) {
        InstanceChannel channel(nullptr, QString::fromLocal8Bit(argv[2]));
        if (!channel.startServer()) {
            std::cout << "forwarded" << std::endl;
            return 0;
        }
        std::cout << "instance " << channel.socketPath().toStdString() << std::endl;
        int shown = 0;
        QObject::connect(&channel, &InstanceChannel::signalShowWindow, [&shown] { ++shown; });
        QTimer::singleShot(std::atoi(argv[3]), &app, &QCoreApplication::quit);
        app.exec();
        std::cout << "shown " << shown << std::endl;
        return 0;
    }
    if (argc < 3)
        return 2;
    InstanceChannel channel(nullptr, QString::fromLocal8Bit(argv[1]));
    QString url = argc > 3 ? QString::fromUtf8(argv[3]) : QString();
    return channel.sendCommand(std::atoi(argv[2]), url) ? 0 : 1;
}
