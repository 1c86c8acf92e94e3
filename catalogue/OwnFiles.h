// The files the viewer itself names in its working directory: downloaded
// pictures ("tmp.NNNN.img", or dated "tmp.NNNN.MMDD.HHMMSSmmmm.img"), the
// two catalogue lists and the update server's lists. Only such files are
// ever deleted on the viewer's own account.
#pragma once

// A plain file name (no directory part) of the downloaded-picture form.
bool isDownloadFileName(const char* name);
// "image.dat", "inactive.dat", "addlist.dat", "modifylist.dat", "removelist.dat".
bool isCatalogueFileName(const char* name);

// Removes, in dir, the temporary files that writes of those files left
// behind when they never finished (power cut, kill), and logs how many.
// Start-up only, before any download or catalogue write. Returns the count.
int removeStaleTemporaryFiles(const char* dir = ".");
