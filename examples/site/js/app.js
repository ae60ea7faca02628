// Counts the links on the page, to show that scripts are deployed and run.
document.addEventListener("DOMContentLoaded", () => {
  const links = document.querySelectorAll("a").length;
  const target = document.getElementById("deployed-files");
  if (target) target.textContent = `several (and ${links} link${links === 1 ? "" : "s"})`;
});
