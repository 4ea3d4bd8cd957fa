// Lets model operations show their progress in the program's wait box.
#pragma once

// Makes every wait box of the model a TWartebox over the main window.
void InstallWarteboxService();
