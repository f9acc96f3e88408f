// Start-up as the program does it, until the main window's first paint.
#include "application.h"
#include "firstpaint.h"
#include "unit1.h"

int main(int argc, char *argv[])
{
    Application application(argc, argv);
    TForm1 Form1;
    QuitOnFirstPaint firstPaint;
    Form1.installEventFilter(&firstPaint);
    Form1.show();
    return application.exec();
}
