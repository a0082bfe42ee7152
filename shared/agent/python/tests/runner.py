"""Running the slide code runner as the sandbox does: python -I slide_code.py JOB."""

import json
import os
import shutil
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_DIR = os.path.dirname(HERE)
RUNNER = os.path.join(PYTHON_DIR, "slide_code.py")
PYTHON = "/usr/bin/python3"

ROLES = {"title": "title", "ctrTitle": "title", "subTitle": "subtitle", "body": "text", "obj": "content",
         "pic": "picture", "clipArt": "picture", "chart": "chart", "tbl": "table", "dgm": "smartart",
         "media": "media", "dt": "date", "ftr": "footer", "sldNum": "slide number", "hdr": "header"}
COLORS = {"text 1": 1, "background 1": 2, "text 2": 3, "background 2": 4, "dark 1": 1, "light 1": 2,
          "dark 2": 3, "light 2": 4, "accent 1": 5, "accent 2": 6, "accent 3": 7, "accent 4": 8,
          "accent 5": 9, "accent 6": 10}


class Job:
    """A job folder in a temporary folder, removed by close()."""

    def __init__(self, deck=None, workspace_files=None):
        self.folder = tempfile.mkdtemp(prefix="corvella-runner-test-")
        self.deck = None
        if deck is not None:
            self.deck = os.path.join(self.folder, "deck.pptx")
            shutil.copyfile(deck, self.deck)
        self.workspace = None
        if workspace_files is not None:
            self.workspace = os.path.join(self.folder, "workspace")
            os.makedirs(self.workspace)
            for name, text in workspace_files.items():
                path = os.path.join(self.workspace, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)

    @property
    def out(self):
        return os.path.join(self.folder, "slide.pptx")

    def record(self, code, **target):
        record = {"result": os.path.join(self.folder, "result.json"), "out": self.out, "code": code,
                  "roles": ROLES, "colors": COLORS, "fonts": {}}
        if self.deck:
            record["deck"] = self.deck
        record.update(target)
        if self.workspace:
            record["workspace"] = self.workspace
        return record

    def run(self, code, **target):
        job_path = os.path.join(self.folder, "job.json")
        with open(job_path, "w", encoding="utf-8") as f:
            json.dump(self.record(code, **target), f)
        done = subprocess.run([PYTHON, "-I", "-B", RUNNER, job_path], capture_output=True, timeout=120,
                              cwd=self.folder)
        result_path = os.path.join(self.folder, "result.json")
        if not os.path.exists(result_path):
            raise AssertionError("no result.json; stderr: " + done.stderr.decode("utf-8", "replace"))
        with open(result_path, encoding="utf-8") as f:
            return json.load(f)

    def slides_in_out(self):
        with zipfile.ZipFile(self.out) as archive:
            return sorted(n for n in archive.namelist() if n.startswith("ppt/slides/slide"))

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


