// Stub: the rendering benchmark.
int main() { return 0; }
