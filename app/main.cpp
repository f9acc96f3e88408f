// meter-entry: records electricity meter readings into the readings table.
#include "application.h"
#include "unit1.h"

int main(int argc, char *argv[])
{
    Application application(argc, argv);
    // Closing the window ends the loop; the window and its components go before the application.
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
