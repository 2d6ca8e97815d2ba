// The floor of the start-up benchmark: the smallest Qt WebEngine window showing a page, with none
// of the application's own work.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(1024, 720);
    view.setHtml(QStringLiteral("<!doctype html><html><body><h1>floor</h1></body></html>"));
    view.show();
    return app.exec();
}
