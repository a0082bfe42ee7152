// The agent process's entry; the harness assembles the plugins and runs the chosen front.
int main() { return 0; }
