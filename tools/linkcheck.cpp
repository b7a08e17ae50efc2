// Linked with whole libraries to prove they need nothing from the door's side.
int main() { return 0; }
