#include "shell/KestrovaApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Never destroyed: the process ends in endProcess, without waiting for the app's threads.
    auto* app = new kestrova::KestrovaApp;
    app->showWindow();
    app->endProcess(application.exec());
}
